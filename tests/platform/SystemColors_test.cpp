/*
 * Tests a fixed light and dark palette looked up by SystemColorName, and DynamicColor, which picks
 * its value when resolved. The appearance it uses is the innermost DrawingAppearanceScope open on
 * the calling thread, or else the appearance set by setEffectiveAppearance.
 */
#include "platform/SystemColors.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct PaletteCase {
    SystemColorName name;
    QColor light;
    QColor dark;
};

TEST(SystemColorsTest, PaletteHasTheDocumentedLightAndDarkValues)
{
    const PaletteCase cases[] = {
        {SystemColorName::Green, QColor(52, 199, 89), QColor(48, 209, 88)},
        {SystemColorName::Orange, QColor(255, 149, 0), QColor(255, 159, 10)},
        {SystemColorName::Red, QColor(255, 59, 48), QColor(255, 69, 58)},
        {SystemColorName::Blue, QColor(0, 122, 255), QColor(10, 132, 255)},
        {SystemColorName::Label, QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)},
        {SystemColorName::SecondaryLabel, QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)},
        {SystemColorName::TertiaryLabel, QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)},
        {SystemColorName::QuaternaryLabel, QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)},
    };
    for (const PaletteCase& c : cases) {
        // Traces the enum's integer value, so a failing row can be told apart.
        SCOPED_TRACE(static_cast<int>(c.name));
        // Comparing rgba() makes the alpha count as well as the colour channels.
        EXPECT_EQ(SystemColors::color(c.name, Appearance::Light).rgba(), c.light.rgba());
        EXPECT_EQ(SystemColors::color(c.name, Appearance::Dark).rgba(), c.dark.rgba());
    }
    EXPECT_NEAR(SystemColors::color(SystemColorName::Label, Appearance::Light).alphaF(), 0.85, 1e-4);
    EXPECT_NEAR(SystemColors::color(SystemColorName::Label, Appearance::Dark).alphaF(), 0.85, 1e-4);
}

TEST(SystemColorsTest, DrawingAppearanceScopesNestAndStayOnTheirThread)
{
    SystemColors::setEffectiveAppearance(Appearance::Light);
    // Created before any scope: the result depends on the appearance at each resolved() call, not
    // at construction, as the calls after setEffectiveAppearance show.
    const DynamicColor label = DynamicColor::system(SystemColorName::Label);
    EXPECT_EQ(SystemColors::currentDrawingAppearance(), Appearance::Light);
    {
        DrawingAppearanceScope dark(Appearance::Dark);
        EXPECT_EQ(label.resolved().rgba(), qRgba(255, 255, 255, 217));
        {
            // The inner scope overrides the outer Dark; when it ends, Dark comes back, as checked
            // below.
            DrawingAppearanceScope light(Appearance::Light);
            EXPECT_EQ(label.resolved().rgba(), qRgba(0, 0, 0, 217));
        }
        EXPECT_EQ(SystemColors::currentDrawingAppearance(), Appearance::Dark);
        Appearance seenElsewhere = Appearance::Dark;
        // A new thread has no scope open, so it sees the effective Light even while this thread
        // draws in Dark.
        std::thread([&] { seenElsewhere = SystemColors::currentDrawingAppearance(); }).join();
        EXPECT_EQ(seenElsewhere, Appearance::Light);
    }
    EXPECT_EQ(SystemColors::currentDrawingAppearance(), Appearance::Light);
    // With no scope left open, resolved() follows the effective appearance.
    SystemColors::setEffectiveAppearance(Appearance::Dark);
    EXPECT_EQ(label.resolved().rgba(), qRgba(255, 255, 255, 217));
    // Puts the effective appearance back to Light, since other threads and later tests share it.
    SystemColors::setEffectiveAppearance(Appearance::Light);
}

TEST(SystemColorsTest, DynamicColorFixedAndNamed)
{
    // A fixed colour gives back its own value in either appearance.
    const DynamicColor fixed(QColor(1, 2, 3, 4));
    EXPECT_FALSE(fixed.isDynamic());
    EXPECT_EQ(fixed.resolved(Appearance::Dark), QColor(1, 2, 3, 4));
    // A default-constructed DynamicColor resolves to opaque black.
    EXPECT_EQ(DynamicColor().resolved(Appearance::Light), QColor(0, 0, 0));
    const DynamicColor green = DynamicColor::system(SystemColorName::Green);
    EXPECT_TRUE(green.isDynamic());
    EXPECT_EQ(green.systemName(), SystemColorName::Green);
    EXPECT_EQ(green.resolved(Appearance::Dark), QColor(48, 209, 88));
    EXPECT_TRUE(green == DynamicColor::system(SystemColorName::Green));
    // A named colour and a fixed colour with its light value are not equal.
    EXPECT_FALSE(green == DynamicColor(QColor(52, 199, 89)));
    EXPECT_TRUE(fixed == DynamicColor(QColor(1, 2, 3, 4)));
    // QColor(1, 2, 3) is opaque, so it differs from the fixed colour with alpha 4.
    EXPECT_FALSE(fixed == DynamicColor(QColor(1, 2, 3)));
}

} // namespace

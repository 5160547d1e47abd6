// The five colour themes: segment colours at their thresholds, accents and
// gradient stops, the same in a light and a dark drawing appearance.

#include "audio/spectrum/SpectrumTheme.h"
#include "platform/SystemColors.h"

#include <gtest/gtest.h>

namespace {

// Expected palette colours, compared exactly against the theme's output, so each channel must
// match and all of them are opaque.
const QColor green(0x2E, 0xCC, 0x40), yellow(0xFF, 0xD4, 0x00), red(0xFF, 0x3B, 0x30), paleGreen(0x66, 0xE0, 0x9A),
    cyan(0x1B, 0xE7, 0xD8), amber(0xFF, 0xB0, 0x00);

} // namespace

TEST(SpectrumTheme, StoredValuesAndCaptions)
{
    // Both tables follow the order of SpectrumTheme::allThemes and need at least as many entries,
    // since the loop indexes them by that list's size.
    const char* raw[] = {"single", "eighties", "pioneer", "technics", "amber"};
    const char* captions[] = {"Foreground Color", "1980s", "Pioneer", "Technics", "Amber"};
    for (size_t i = 0; i < SpectrumTheme::allThemes.size(); ++i) {
        const ColorTheme t = SpectrumTheme::allThemes[i];
        EXPECT_EQ(SpectrumTheme::rawValue(t), QString::fromLatin1(raw[i]));
        EXPECT_EQ(SpectrumTheme::fromRaw(QString::fromLatin1(raw[i])), t);
        EXPECT_EQ(SpectrumTheme::caption(t), QString::fromLatin1(captions[i]));
    }
    // fromRaw matches stored values case-sensitively, so a capitalised name or an empty string
    // yields no theme.
    EXPECT_FALSE(SpectrumTheme::fromRaw(QStringLiteral("Eighties")));
    EXPECT_FALSE(SpectrumTheme::fromRaw(QString()));
}

TEST(SpectrumTheme, ColoursInBothAppearances)
{
    // A translucent foreground shows whether the single theme, and the single entry in each table
    // below, hands back the caller's colour with its alpha of 200 intact.
    const QColor single(10, 20, 30, 200);
    // Fractions straddle each threshold: eighties turns yellow at 0.6 and red at 0.86, so 0.59999
    // is still green, and 1.5, above the range, stays red.
    struct Case {
        ColorTheme theme;
        double fraction;
        QColor segment;
    } segments[] = {
        {ColorTheme::eighties, 0.0, green},     {ColorTheme::eighties, 0.59999, green},
        {ColorTheme::eighties, 0.6, yellow},    {ColorTheme::eighties, 0.85999, yellow},
        {ColorTheme::eighties, 0.86, red},      {ColorTheme::eighties, 1.5, red},
        {ColorTheme::technics, 0.859, cyan},    {ColorTheme::technics, 0.86, red},
        {ColorTheme::pioneer, 0.1, paleGreen},  {ColorTheme::pioneer, 0.95, paleGreen},
        {ColorTheme::amber, 0.0, amber},        {ColorTheme::amber, 1.0, amber},
        {ColorTheme::single, 0.2, single},      {ColorTheme::single, 0.99, single},
    };
    const std::pair<ColorTheme, QColor> accents[] = {{ColorTheme::single, single}, {ColorTheme::eighties, red},
                                                     {ColorTheme::pioneer, paleGreen}, {ColorTheme::technics, red},
                                                     {ColorTheme::amber, amber}};
    // Every expectation runs once per appearance with the same expected values, so theme colours
    // must not vary between light and dark drawing.
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        DrawingAppearanceScope scope(appearance);
        for (const Case& c : segments)
            EXPECT_EQ(SpectrumTheme::segmentColor(c.theme, c.fraction, single), c.segment)
                << SpectrumTheme::rawValue(c.theme).toStdString() << " at " << c.fraction;
        for (const auto& [theme, colour] : accents)
            EXPECT_EQ(SpectrumTheme::accent(theme, single), colour) << SpectrumTheme::rawValue(theme).toStdString();
    }
}

TEST(SpectrumTheme, GradientStops)
{
    const QColor single(10, 20, 30, 200);
    QColor singleHalf = single;
    singleHalf.setAlphaF(0.5f);
    struct Case {
        ColorTheme theme;
        QGradientStops opaque;
    } cases[] = {
        {ColorTheme::single, {{0, single}, {1, single}}},
        {ColorTheme::eighties, {{0, green}, {0.55, green}, {0.62, yellow}, {0.82, yellow}, {0.88, red}, {1, red}}},
        {ColorTheme::pioneer, {{0, paleGreen}, {1, paleGreen}}},
        {ColorTheme::technics, {{0, cyan}, {0.84, cyan}, {0.90, red}, {1, red}}},
        {ColorTheme::amber, {{0, amber}, {1, amber}}},
    };
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        DrawingAppearanceScope scope(appearance);
        for (const Case& c : cases) {
            // Alpha of 1 and above leaves every stop at its opaque colour; 3.0 checks that larger
            // values behave like 1.
            EXPECT_EQ(SpectrumTheme::gradient(c.theme, single, 1.0), c.opaque);
            EXPECT_EQ(SpectrumTheme::gradient(c.theme, single, 3.0), c.opaque);
            // Below 1 the alpha replaces each colour's own.
            const QGradientStops faint = SpectrumTheme::gradient(c.theme, single, 0.22);
            ASSERT_EQ(faint.size(), c.opaque.size());
            // Positions and RGB must be unchanged; only alpha differs. An alpha of 0.22 comes back
            // within 0.005 because the colour stores alpha in a coarser form.
            for (qsizetype i = 0; i < faint.size(); ++i) {
                EXPECT_EQ(faint[i].first, c.opaque[i].first);
                EXPECT_EQ(faint[i].second.rgb(), c.opaque[i].second.rgb());
                EXPECT_NEAR(faint[i].second.alphaF(), 0.22, 0.005);
            }
        }
    }
    // Whole-colour equality here, alpha included: both stops of the single theme at 0.5 equal the
    // foreground with its alpha set to 0.5.
    EXPECT_EQ(SpectrumTheme::gradient(ColorTheme::single, single, 0.5), (QGradientStops{{0, singleHalf}, {1, singleHalf}}));
}

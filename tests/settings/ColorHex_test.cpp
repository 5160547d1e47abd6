/*
 * Table-driven checks of ColorHex. parse accepts 3, 6 or 8 hex digits, with an optional '#' and
 * with surrounding spaces and tabs trimmed but not line breaks; 3-digit forms have each digit
 * doubled, and forms without alpha get FF. write always produces '#' followed by eight upper-case
 * digits in RRGGBBAA order. Dynamic colours are written as resolved under the
 * DrawingAppearanceScope in force.
 */
#include "settings/ColorHex.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// An empty rgba means parse must reject the text.
struct ParseCase {
    const char* text;
    std::optional<QRgb> rgba; // nothing: not a colour
};

TEST(ColorHexTest, ParsesTheAcceptedFormsAndRejectsTheRest)
{
    // Each digit of a 3-digit form is doubled: "F0a" gives FF, 00 and AA, with alpha FF.
    const ParseCase cases[] = {
        {"#12345678", qRgba(0x12, 0x34, 0x56, 0x78)},
        {"  #12345678\t", qRgba(0x12, 0x34, 0x56, 0x78)},
        {"\t \t#00ff00", qRgba(0, 0xFF, 0, 0xFF)},
        {"#00ff00", qRgba(0, 0xFF, 0, 0xFF)},
        {"00FF00", qRgba(0, 0xFF, 0, 0xFF)},
        {"#abc", qRgba(0xAA, 0xBB, 0xCC, 0xFF)},
        {"abc", qRgba(0xAA, 0xBB, 0xCC, 0xFF)},
        {"F0a", qRgba(0xFF, 0x00, 0xAA, 0xFF)},
        {"#AaBbCcDd", qRgba(0xAA, 0xBB, 0xCC, 0xDD)},
        {"#00000000", qRgba(0, 0, 0, 0)},
        // The sign counts as a character: "+" and five digits make six.
        {"+12345", qRgba(0x01, 0x23, 0x45, 0xFF)},
        {"#+1234567", qRgba(0x01, 0x23, 0x45, 0x67)},
        {"-00000", qRgba(0, 0, 0, 0xFF)},
        {"-0000000", qRgba(0, 0, 0, 0)},
        {"\u00A0#123456\u2003", qRgba(0x12, 0x34, 0x56, 0xFF)}, // Unicode space separators
        // Rejected.
        {"-00001", std::nullopt},
        {"+-1234", std::nullopt},
        {"+", std::nullopt},
        {"+ab", std::nullopt}, // doubled to "++aabb"
        {"#1234", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#123456789", std::nullopt},
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"   ", std::nullopt},
        {"##123456", std::nullopt},
        {"#123456\n", std::nullopt}, // line breaks are not trimmed
        {"\n#123456", std::nullopt},
        {"#12 3456", std::nullopt},
        {"0x1234", std::nullopt},
        {"auto", std::nullopt},
        {"Auto", std::nullopt},
        {"#xyz", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = ColorHex::parse(QString::fromUtf8(c.text));
        // Asserting here stops the case when acceptance differs, so *c.rgba is never read from an
        // empty optional.
        ASSERT_EQ(color.has_value(), c.rgba.has_value());
        if (color) {
            EXPECT_EQ(color->rgba(), *c.rgba);
        }
    }
}

TEST(ColorHexTest, WritesEightUpperCaseDigitsRoundingHalvesUp)
{
    EXPECT_EQ(ColorHex::write(*ColorHex::parse("#00ff00")), "#00FF00FF");
    EXPECT_EQ(ColorHex::write(*ColorHex::parse("abc")), "#AABBCCFF");
    EXPECT_EQ(ColorHex::write(*ColorHex::parse("#12345678")), "#12345678");
    // 0.5 × 255 = 127.5 rounds up to 128 (0x80), and 0.25 × 255 = 63.75 rounds to 64 (0x40).
    EXPECT_EQ(ColorHex::write(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f)), "#80808080");
    EXPECT_EQ(ColorHex::write(QColor::fromRgbF(0.0f, 1.0f, 0.25f, 1.0f)), "#00FF40FF");
    // Other colour models are converted to RGB first.
    EXPECT_EQ(ColorHex::write(QColor::fromHsv(0, 255, 255)), "#FF0000FF");
    // A colour that cannot be converted.
    EXPECT_EQ(ColorHex::write(QColor()), "#00C853FF");
}

TEST(ColorHexTest, DynamicColoursAreWrittenAtTheCurrentDrawingAppearance)
{
    const DynamicColor green = DynamicColor::system(SystemColorName::Green);
    {
        // The scope sets the drawing appearance for its block only, so the same system green
        // writes different strings under light and dark.
        DrawingAppearanceScope light(Appearance::Light);
        EXPECT_EQ(ColorHex::write(green), "#34C759FF");
        EXPECT_EQ(ColorHex::write(DynamicColor::system(SystemColorName::Label)), "#000000D9");
    }
    {
        DrawingAppearanceScope dark(Appearance::Dark);
        EXPECT_EQ(ColorHex::write(green), "#30D158FF");
    }
    // A DynamicColor wrapping a plain QColor writes that colour whatever the appearance.
    EXPECT_EQ(ColorHex::write(DynamicColor(QColor(1, 2, 3))), "#010203FF");
}

} // namespace

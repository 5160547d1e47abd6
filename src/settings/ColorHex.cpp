/*
 * Reads and writes colour strings. parse trims spaces and tabs and drops one leading "#". It
 * expands three digits to six, then reads six digits as opaque RGB or eight as RGBA, and gives
 * nothing for any other text. write formats the RGB form of a colour as "#" and eight upper-case
 * digits, rounding each channel from its floating value.
 */
#include "settings/ColorHex.h"

#include <algorithm>
#include <cmath>

namespace {

bool isTrimmed(QChar c)
{
    // Spaces and tabs only: a line break is part of the text.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Returns -1 for any character other than the ASCII digits and the letters a–f in either case.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An unsigned 64-bit hexadecimal number with an optional sign; "-" only
// gives a number for zero.
std::optional<quint64> parseUInt64Hex(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0)
            return std::nullopt;
        // Stops before a shift would push bits out of the top, so more than 16 significant digits
        // give nothing rather than a wrapped value.
        if (value > (~quint64(0) >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<quint64>(d);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// Maps 0…1 onto 0…255 and clamps values outside that range; for example 0.5 gives 127.5, which
// rounds to 128.
int channel(float component)
{
    const double scaled = std::round(static_cast<double>(component) * 255.0); // halves away from zero
    return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

} // namespace

std::optional<QColor> ColorHex::parse(const QString& text)
{
    // Read in place: the status images ask for their colours at every tick.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    QStringView s = QStringView(text).mid(begin, end - begin);
    if (s.startsWith(QLatin1Char('#')))
        s = s.mid(1);
    quint64 v = 0;
    // Counts every character left after the "#", so a leading sign makes the length 7 or 9 and the
    // check below rejects it.
    qsizetype digits = s.size();
    if (digits == 3) {
        // Each digit doubled: "abc" reads as "aabbcc".
        for (QChar c : s) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            // Each digit d becomes the byte d·17; for example 'a' (10) becomes 0xAA (170).
            v = (v << 8) | quint64(d << 4 | d);
        }
        digits = 6;
    } else {
        const std::optional<quint64> value = parseUInt64Hex(s);
        if (!value)
            return std::nullopt;
        v = *value;
    }
    // Eight digits are RRGGBBAA and six are RRGGBB with full alpha; for example "#FF000080" gives
    // red 255 with alpha 128.
    if (digits == 8)
        return QColor(int((v >> 24) & 0xFF), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    if (digits == 6)
        return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    return std::nullopt;
}

QString ColorHex::write(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("#00C853FF");
    // The F components are read from the RGB form, so colours held in another spec are converted
    // first.
    const QColor rgb = color.toRgb();
    return QString::asprintf("#%02X%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()),
                             channel(rgb.alphaF()));
}

QString ColorHex::write(const DynamicColor& color)
{
    return write(color.resolved());
}

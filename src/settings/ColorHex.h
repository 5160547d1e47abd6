#pragma once
// Colour strings: "#" and eight upper-case hexadecimal digits, red, green,
// blue, alpha ("#00C853FF"). The reader also takes six digits (opaque) and
// three (each doubled), lower case, no "#", and surrounding spaces or tabs.

#include "platform/SystemColors.h"

#include <QColor>
#include <QString>

#include <optional>

class ColorHex {
public:
    // The colour of a colour string, or nothing when the text is not one.
    static std::optional<QColor> parse(const QString& text);
    // The colour string of a colour; an invalid colour gives "#00C853FF".
    static QString write(const QColor& color);
    // A dynamic colour is written as it resolves at the current drawing appearance.
    static QString write(const DynamicColor& color);
};

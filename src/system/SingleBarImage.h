#pragma once
// The status image of the memory and graphics modules: one bar 8 points wide
// with the optional label under it, drawn again only when the bar's height in
// device pixels, the label or the colours change.

#include "framework/StatusImageMemo.h"
#include "platform/SystemColors.h"
#include "settings/EffAppearance.h"

#include <QString>

class SingleBarImage {
public:
    static constexpr double kWidth = 8;

    // devicePixelRatio 0: the application's.
    StatusImage image(double value, const QString& label, const EffAppearance& appearance, Appearance context,
                      qreal devicePixelRatio);
    // How many images were drawn (tests).
    int builds() const { return memo_.builds(); }

private:
    StatusImageMemo memo_;
};

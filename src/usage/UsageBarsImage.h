#pragma once
// The status image of both usage modules: one column per account, its bars
// (one per usage window, the first at the top) above the account's label, or
// a template symbol when there is no account. Label widths and their cut
// forms are kept per label, so a redraw lays no text out again.

#include "framework/StatusImage.h"
#include "platform/SystemColors.h"
#include "settings/EffAppearance.h"

#include <QFont>
#include <QList>
#include <QString>

#include <vector>

struct UsageColumn {
    QString label;
    QString colorHex;           // the account colour; the style's fallback when it does not parse
    std::vector<double> values; // one fraction per bar, top first; missing values are 0
};

class UsageBarsImage {
public:
    struct Style {
        int bars = 1;
        SystemColorName fallbackColor = SystemColorName::Orange;
        QString emptySymbol; // drawn when there are no columns
    };

    static constexpr double minColumnWidth = 22;
    static constexpr double maxColumnWidth = 76;
    static constexpr double labelAllowance = 4;
    static constexpr double columnSpacing = 5;
    static constexpr double barGap = 1.5;
    static constexpr double minBarHeight = 1.5;
    static constexpr double maxCornerRadius = 1.5;

    explicit UsageBarsImage(Style style) : style_(std::move(style)) {}

    // devicePixelRatio 0 means the application's.
    StatusImage make(const QList<UsageColumn>& columns, const EffAppearance& appearance, Appearance context,
                     double labelSize, qreal devicePixelRatio = 0);

    // The label's width in the label font, rounded up, plus 4, within 22…76 points.
    double columnWidth(const QString& label, double labelSize);

private:
    struct FittedLabel {
        QString label;
        double labelSize = 0;
        QFont base;   // the application font it was measured with
        double width = 0; // the column width
        QString shown;    // the label cut to the column with an ellipsis when needed
    };
    const FittedLabel& fitted(const QString& label, double labelSize);

    Style style_;
    std::vector<FittedLabel> labels_;
};

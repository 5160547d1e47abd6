/*
 * Draws the usage status image, and nothing but `fitted` produces label geometry. `columnWidth`
 * and `make` both go through it, so a column's width there always matches what `make` draws.
 * `make` copies each column's fitted width and cut label, sums the total width, and hands
 * `MenuBarImage::make` a painter callback. The callback lays the columns out left to right: a
 * label strip along the top, and below it a stack of rounded bars, each a track with a fill over
 * it. With no columns it returns the style's empty symbol instead.
 */
#include "usage/UsageBarsImage.h"

#include "framework/MenuBarImage.h"
#include "platform/StatusBar.h"
#include "settings/ColorHex.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Both the track and the fill go through here, so the fill keeps the track's corner radius.
void roundedBar(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// A fraction as a share of the bar: NaN and negatives are empty, 1 and more full.
double clamped(double value)
{
    // Worked values: 0.4 stays 0.4, 1.7 becomes 1, -0.2 becomes 0, +inf gives 1, and -inf and NaN
    // give 0, because NaN > 0 is false.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : (value > 0 ? 1.0 : 0.0);
}

} // namespace

// The cache is searched linearly by label, size and application font, so a font change measures
// the label again. The returned reference lasts only until the next call that adds an entry,
// because `push_back` may move the vector's storage.
const UsageBarsImage::FittedLabel& UsageBarsImage::fitted(const QString& label, double labelSize)
{
    const QFont base = QGuiApplication::font();
    for (const FittedLabel& entry : labels_)
        if (entry.labelSize == labelSize && entry.label == label && entry.base == base)
            return entry;
    // A handful of accounts: a full cache means the labels were renamed.
    if (labels_.size() >= 32)
        labels_.clear();
    FittedLabel entry;
    entry.label = label;
    entry.labelSize = labelSize;
    entry.base = base;
    const QFontMetricsF metrics = MenuBarImage::metrics(MenuBarImage::labelFont(labelSize));
    // Example: an advance of 30.2 gives ceil 31 + 4 = 35. An advance of 100 gives 104, which is
    // clamped to 76. An empty label gives 4, which is raised to 22.
    entry.width = std::clamp(std::ceil(metrics.horizontalAdvance(label)) + labelAllowance, minColumnWidth,
                             maxColumnWidth);
    // The label is cut to the full column width, allowance included, so a label that fit before
    // clamping is never elided.
    entry.shown = metrics.elidedText(label, Qt::ElideRight, entry.width);
    labels_.push_back(std::move(entry));
    return labels_.back();
}

double UsageBarsImage::columnWidth(const QString& label, double labelSize)
{
    return fitted(label, labelSize).width;
}

StatusImage UsageBarsImage::make(const QList<UsageColumn>& columns, const EffAppearance& appearance,
                                 Appearance context, double labelSize, qreal devicePixelRatio)
{
    const double H = StatusBar::thickness();
    if (columns.isEmpty())
        return MenuBarImage::symbolTemplate(style_.emptySymbol, minColumnWidth, QRectF(3, (H - 16) / 2, 16, 16),
                                            devicePixelRatio);

    // Copies share the cached text: nothing is laid out or allocated per label.
    struct Column {
        double width;
        QString shown;
    };
    std::vector<Column> fits;
    fits.reserve(size_t(columns.size()));
    // The spacing falls only between columns. For example, widths 22, 35 and 76 give 133 + 2 × 5 =
    // 143.
    double width = columnSpacing * double(columns.size() - 1);
    for (const UsageColumn& column : columns) {
        const FittedLabel& label = fitted(column.label, labelSize);
        // Width and text are copied at once, because the next `fitted` call may invalidate
        // `label`.
        fits.push_back({label.width, label.shown});
        width += label.width;
    }
    const QFont font = MenuBarImage::labelFont(labelSize);

    // The label strip is labelSize + 1 high at the top, and the bars share what is left below it.
    const double L = labelSize + 1;
    // The count is kept at 1 or more, so the division by n below is defined.
    const int n = std::max(style_.bars, 1);
    const bool mono = appearance.monochrome;
    const QColor fallback = SystemColors::color(style_.fallbackColor, context);
    return MenuBarImage::make(
        width, appearance, context,
        [&](QPainter& painter, const QColor& fg, const QColor& text, const QColor& track) {
            double x = 0;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const UsageColumn& column = columns[i];
                const double w = fits[size_t(i)].width;
                const QColor fill = mono ? fg : ColorHex::parse(column.colorHex).value_or(fallback);
                const double areaHeight = H - L;
                if (w > 0 && areaHeight > 0) {
                    // Example: with H 22 and labelSize 10, the area is 11. With two bars, h = (11
                    // - 1.5) / 2 = 4.75 and r = 1.5.
                    const double h = std::max((areaHeight - barGap * (n - 1)) / n, minBarHeight);
                    const double r = std::min(h / 2, maxCornerRadius);
                    for (int k = 0; k < n; ++k) {
                        // k = 0 is the lowest bar. In the example above, bar 0 sits at y 17.25 and
                        // bar 1 at y 11.
                        const double y = H - h * (k + 1) - barGap * k;
                        roundedBar(painter, QRectF(x, y, w, h), r, track);
                        // A column with fewer values than bars shows empty tracks for the rest.
                        const double value = size_t(k) < column.values.size() ? column.values[size_t(k)] : 0.0;
                        const double f = w * clamped(value);
                        // A fill half a point wide or less is skipped, leaving only the track.
                        if (f > 0.5)
                            roundedBar(painter, QRectF(x, y, f, h), r, fill);
                    }
                }
                MenuBarImage::drawText(painter, QRectF(x, 0, w, L), fits[size_t(i)].shown, font, text, Qt::AlignCenter);
                x += w + columnSpacing;
            }
        },
        devicePixelRatio);
}

/*
 * Builds the widgets the system popovers share, each helper returning a new widget without a
 * parent for the caller to place in its layout. Colours come from SystemColors for the appearance
 * a widget is drawn in, judged from its palette's window colour. They are looked up again at
 * paint, show or palette-change time, so a switch between light and dark reaches labels, backdrops
 * and dividers. TopAppsList keeps its row widgets in rows_ and replaces all of them on each
 * setApps call.
 */
#include "system/SystemPopoverParts.h"

#include "platform/Symbols.h"
#include "system/ProcRow.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace SystemPopoverParts {

namespace {

// A label that takes its colour from a system style for the appearance it is drawn in.
class StyleLabel : public QLabel {
public:
    StyleLabel(const QString& text, SystemColorName style) : QLabel(text), style_(style) { recolor(); }

protected:
    void changeEvent(QEvent* e) override
    {
        // A parent change can bring a different inherited palette, so the window colour that
        // decides light or dark may have changed.
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange)
            recolor();
        QLabel::changeEvent(e);
    }
    void showEvent(QShowEvent* e) override
    {
        // The constructor's call ran before the label sat in its window, so the appearance is
        // resolved again once it is shown.
        recolor();
        QLabel::showEvent(e);
    }

private:
    void recolor()
    {
        const QColor c = SystemColors::color(style_, appearanceOf(this));
        if (c == current_)
            return;
        current_ = c;
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        // Setting the palette sends a PaletteChange; current_ stops the loop.
        setPalette(p);
    }
    SystemColorName style_;
    QColor current_;
};

} // namespace

QFont font(double points, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt points are 1/72 inch and a logical pixel 1/96, so 12 requested points become 9 Qt points,
    // which is 12 pixels at 96 dpi.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

Appearance appearanceOf(const QWidget* widget)
{
    // Lightness runs from 0 to 255: a window colour below the midpoint 128 counts as dark, 128 and
    // above as light.
    return widget->palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

QLabel* styledLabel(const QString& text, double points, QFont::Weight weight, SystemColorName style)
{
    auto* label = new StyleLabel(text, style);
    label->setFont(font(points, weight));
    return label;
}

QLabel* caption(const QString& text, double points)
{
    QLabel* label = styledLabel(text, points, QFont::DemiBold, SystemColorName::SecondaryLabel);
    QFont f = label->font();
    // Absolute spacing adds half a pixel between characters, the same at any size.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    return label;
}

QString percentText(double fraction)
{
    // A non-finite input (NaN or infinity) shows as 0%. Otherwise 0.456 gives 45.6, which llround
    // makes 46, and 0.125 gives 12.5, which becomes 13.
    const double v = std::isfinite(fraction) ? fraction * 100.0 : 0.0;
    return QString::number(static_cast<long long>(std::llround(v))) + QLatin1Char('%');
}

Backdrop::Backdrop(QWidget* child, double radius, int height, QWidget* parent)
    : QWidget(parent), child_(child), radius_(radius)
{
    // Reparenting makes the backdrop own and delete the child; the child's geometry is set only in
    // resizeEvent.
    child_->setParent(this);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Backdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = SystemColors::color(SystemColorName::Label, appearanceOf(this));
    // The label colour at 5 % opacity gives a faint fill on either appearance.
    c.setAlphaF(0.05f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, c);
}

void Backdrop::resizeEvent(QResizeEvent*)
{
    child_->setGeometry(rect());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    // The mask is an integer polygon taken from the same rounded path as the fill, so the child's
    // corners are clipped to that radius; it is rebuilt at every size.
    child_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

TopAppsList::TopAppsList(Trailing trailing, QWidget* parent) : QWidget(parent), trailing_(std::move(trailing))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    QLabel* title = caption(QStringLiteral("TOP APPS"));
    title->setObjectName(QStringLiteral("topAppsCaption"));
    layout_->addWidget(title);
    sampling_ = styledLabel(QStringLiteral("Sampling\u2026"), 11, QFont::Normal, SystemColorName::TertiaryLabel);
    sampling_->setObjectName(QStringLiteral("samplingLabel"));
    layout_->addWidget(sampling_);
}

void TopAppsList::setApps(const std::vector<ProcStat>& apps, const QColor& color)
{
    // Every old row is deleted before rebuilding, so pointers taken from rows() before this call
    // no longer point at live rows.
    for (ProcRow* row : rows_)
        delete row;
    rows_.clear();
    // The placeholder shows only for an empty list; new rows are appended after it, below the
    // caption.
    sampling_->setVisible(apps.empty());
    for (const ProcStat& stat : apps) {
        // trailing_ turns the process's value into the right-hand text, so each module formats its
        // own unit.
        auto* row = new ProcRow(stat, trailing_(stat.value), color, 1.0, this);
        layout_->addWidget(row);
        rows_.push_back(row);
    }
}

QWidget* header(const QString& title, QLabel** value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 14, 8);
    layout->setSpacing(8);
    auto* titleLabel = styledLabel(title, 13, QFont::DemiBold, SystemColorName::Label);
    titleLabel->setObjectName(QStringLiteral("title"));
    layout->addWidget(titleLabel, 0, Qt::AlignBottom);
    layout->addStretch(1);
    // The value label has a plain font and no style colour; the caller gets it through *value to
    // update its text.
    auto* valueLabel = new QLabel(QStringLiteral("0%"));
    valueLabel->setObjectName(QStringLiteral("percentage"));
    valueLabel->setFont(font(12, QFont::Medium));
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(valueLabel, 0, Qt::AlignBottom);
    *value = valueLabel;
    return row;
}

QToolButton* symbolButton(const char* name, const QString& symbol, int size, const QString& tip,
                          std::function<void()> action, QObject* context)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tip);
    // The connection ends when context is destroyed. The lambda also skips an empty action, so a
    // button without one does nothing when clicked.
    QObject::connect(button, &QToolButton::clicked, context ? context : button, [f = std::move(action)] {
        if (f)
            f();
    });
    return button;
}

QWidget* footer(std::function<void()> onOpenSystemApp, std::function<void()> onOpenSettings)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 14, 8);
    // The row is the context for both buttons, so neither action is called once the footer row is
    // destroyed.
    layout->addWidget(symbolButton("systemAppButton", QStringLiteral("chart.bar.xaxis"), 16,
                                   QStringLiteral("Open in System Monitor"), std::move(onOpenSystemApp), row),
                      0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(symbolButton("settingsButton", QStringLiteral("gearshape"), 13, QStringLiteral("Settings"),
                                   std::move(onOpenSettings), row),
                      0, Qt::AlignVCenter);
    return row;
}

QWidget* spreadRow(QWidget* leading, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(leading, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QWidget* divider()
{
    // The separator of the appearance the line is drawn in, light or dark.
    class Divider : public QFrame {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            // The colour is looked up at each paint, so the line follows a light or dark switch
            // without needing a palette event.
            QPainter(this).fillRect(rect(), SystemColors::color(SystemColorName::Separator, appearanceOf(this)));
        }
    };
    auto* line = new Divider;
    line->setFrameShape(QFrame::HLine); // drawn above, but still a horizontal line to whoever asks
    // One pixel high; the fill above replaces the frame's own drawing.
    line->setFixedHeight(1);
    return line;
}

} // namespace SystemPopoverParts

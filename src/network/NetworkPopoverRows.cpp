/*
 * Builds the row widgets the network popover stacks: an address row with a copy button, a
 * per-interface row with a sparkline, address and rates, and a per-application row, plus two style
 * helpers they share. Each row creates its child labels once in its constructor. After that, only
 * their text, visibility and colour change. IPRow and InterfaceRow can be updated in place, while
 * AppRow keeps the values it was built with. Long names and addresses go through a private label
 * that keeps the full text and re-shortens it in the middle whenever its width changes.
 */
#include "network/NetworkPopoverRows.h"

#include "framework/RateFormatter.h"
#include "network/GraphNSView.h"
#include "platform/Symbols.h"
#include "system/SystemPopoverParts.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace SystemPopoverParts;

namespace NetworkPopoverStyle {

QFont digitsFont(double points)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Scales the requested size by 72/96, so 11 becomes 8.25 points and 9 becomes 6.75.
    f.setPointSizeF(points * 72.0 / 96.0);
    return f;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    // Returns before setPalette when the colour is already set, so rows that reapply the same
    // colour on every update leave the palette untouched.
    if (p.color(QPalette::WindowText) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace NetworkPopoverStyle

using namespace NetworkPopoverStyle;

namespace {

// A label whose long text is shortened in the middle to the width it gets.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        // The unshortened text is kept for every later re-elision and shown whole as the tooltip;
        // the visible text is always derived from full_.
        full_ = text;
        setToolTip(text);
        elide();
    }
    // A 12-pixel minimum lets the layout squeeze the label, while the size hint asks for the whole
    // text plus 2 pixels, so it shrinks only when the row runs out of room.
    QSize minimumSizeHint() const override { return {12, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        // Re-elides after the base resize so the shown text matches the new width rather than the
        // one it was last shortened for.
        elide();
    }

private:
    // Elides against at least 12 pixels, so a label that has not been laid out yet (width 0) is
    // not shortened to nothing.
    void elide() { setText(QFontMetrics(font()).elidedText(full_, Qt::ElideMiddle, std::max(width(), 12))); }
    QString full_;
};

QColor systemColor(SystemColorName name, const QWidget* w)
{
    return SystemColors::color(name, appearanceOf(w));
}

} // namespace

CopyButton::CopyButton(const QString& text, QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setIconSize(QSize(10, 10));
    setFocusPolicy(Qt::NoFocus);
    setText(text);
    // Sets the initial copy icon through the same path the reset timer uses.
    setCopied(false);
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
}

void CopyButton::setText(const QString& text)
{
    text_ = text;
    setToolTip(QStringLiteral("Copy ") + text);
}

void CopyButton::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_);
    setCopied(true);
    // Each press resets on its own clock: a second press does not extend the first.
    QPointer<CopyButton> self(this);
    // The timer is tied to this button and the QPointer is checked as well, so a button destroyed
    // within kResetMs is not touched. With presses at 0 and 600 ms the checkmark clears at 1000
    // ms, and the 1600 ms timer sets it to false again.
    QTimer::singleShot(kResetMs, this, [self] {
        if (self)
            self->setCopied(false);
    });
}

void CopyButton::setCopied(bool copied)
{
    copied_ = copied;
    // copied_ backs copied(). The checkmark is tinted green and the idle icon is tinted in the
    // secondary-label colour, both at 10 pixels.
    setIcon(copied ? QIcon(Symbols::tinted(QStringLiteral("checkmark"), systemColor(SystemColorName::Green, this), 10))
                   : QIcon(Symbols::tinted(QStringLiteral("doc.on.doc"),
                                        systemColor(SystemColorName::SecondaryLabel, this), 10)));
}

IPRow::IPRow(const QString& label, const std::optional<QString>& value, const QString& systemImage, bool indent,
             QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // A symbol takes precedence over indent. Indent without a symbol leaves an empty 16-pixel
    // spacer so the label lines up with rows that have a symbol. With neither, the label starts at
    // the row's edge.
    if (!systemImage.isEmpty()) {
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::tinted(systemImage, systemColor(SystemColorName::Label, this), 12));
        icon->setAlignment(Qt::AlignCenter);
        slot_ = icon;
    } else if (indent) {
        slot_ = new QWidget;
    }
    if (slot_) {
        slot_->setFixedWidth(16);
        row->addWidget(slot_, 0, Qt::AlignVCenter);
    }
    auto* name = new MiddleElidedLabel;
    // Indented rows use normal weight and the secondary colour; top-level rows use medium weight
    // and the label colour.
    name->setFont(SystemPopoverParts::font(11, indent ? QFont::Normal : QFont::Medium));
    setTextColor(name, systemColor(indent ? SystemColorName::SecondaryLabel : SystemColorName::Label, this));
    // An Ignored horizontal policy with stretch 1 gives the name whatever width is left after the
    // dash or value and copy button, and the middle elision fits the text into that width.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_ = name;
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addSpacing(6);
    dash_ = new QLabel(QStringLiteral("\u2014"));
    dash_->setFont(SystemPopoverParts::font(11));
    setTextColor(dash_, systemColor(SystemColorName::TertiaryLabel, this));
    row->addWidget(dash_, 0, Qt::AlignVCenter);
    value_ = new QLabel;
    value_->setFont(digitsFont(11));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(value_, systemColor(SystemColorName::SecondaryLabel, this));
    row->addWidget(value_, 0, Qt::AlignVCenter);
    // Starts with empty text; setValue supplies the address it copies.
    copy_ = new CopyButton(QString());
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    // Initial values go through the setters, so construction and later updates share one path.
    setLabel(label);
    setValue(value);
}

void IPRow::setLabel(const QString& label)
{
    fullLabel_ = label;
    static_cast<MiddleElidedLabel*>(label_)->setFullText(label);
}

void IPRow::setValue(const std::optional<QString>& value)
{
    // Without a value only the dash shows. The previous address stays in value_ and the copy
    // button while they are hidden, and a later value replaces it.
    dash_->setVisible(!value);
    value_->setVisible(value.has_value());
    copy_->setVisible(value.has_value());
    if (value) {
        value_->setText(*value);
        copy_->setText(*value);
    }
}

InterfaceRow::InterfaceRow(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    graph_ = new GraphNSView;
    auto* spark = new Backdrop(graph_, 4, 34);
    // The sparkline is fixed at 64 pixels wide, leaving the rest of the row to the name and
    // address column, which has stretch 1.
    spark->setFixedWidth(64);
    row->addWidget(spark, 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(1);
    name_ = new QLabel;
    name_->setFont(SystemPopoverParts::font(11, QFont::Medium));
    middle->addWidget(name_);
    addressRow_ = new QWidget;
    auto* addr = new QHBoxLayout(addressRow_);
    addr->setContentsMargins(0, 0, 0, 0);
    addr->setSpacing(4);
    auto* address = new MiddleElidedLabel;
    address->setFont(digitsFont(10));
    address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColor(address, systemColor(SystemColorName::SecondaryLabel, this));
    address_ = address;
    addr->addWidget(address_, 1);
    copy_ = new CopyButton(QString());
    addr->addWidget(copy_);
    middle->addWidget(addressRow_);
    row->addLayout(middle, 1);

    auto* rates = new QVBoxLayout;
    rates->setSpacing(1);
    down_ = new QLabel;
    down_->setFont(digitsFont(9));
    down_->setAlignment(Qt::AlignRight);
    up_ = new QLabel;
    up_->setFont(digitsFont(9));
    up_->setAlignment(Qt::AlignRight);
    rates->addWidget(down_);
    rates->addWidget(up_);
    row->addLayout(rates);
}

void InterfaceRow::update(const InterfaceState& iface, const GraphConfig& config, const QColor& downColor,
                          const QColor& upColor)
{
    // Keeps a copy of the state for iface(). The graph receives its config and then its samples.
    iface_ = iface;
    graph_->setConfig(config);
    graph_->setSamples(iface.history);
    name_->setText(iface.displayName);
    // Without a LAN address the whole address row, copy button included, is hidden and keeps its
    // last text.
    addressRow_->setVisible(iface.lanIP.has_value());
    if (iface.lanIP) {
        static_cast<MiddleElidedLabel*>(address_)->setFullText(*iface.lanIP);
        copy_->setText(*iface.lanIP);
    }
    down_->setText(QStringLiteral("\u2193 ") + RateFormatter::rate(iface.current.down));
    up_->setText(QStringLiteral("\u2191 ") + RateFormatter::rate(iface.current.up));
    // Colours are passed on every update, so a new colour reaches existing rows; setTextColor
    // skips any colour that has not changed.
    setTextColor(down_, downColor);
    setTextColor(up_, upColor);
}

AppRow::AppRow(const AppUsage& app, const QColor& downColor, const QColor& upColor, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    icon_ = new QLabel;
    icon_->setFixedSize(18, 18);
    icon_->setAlignment(Qt::AlignCenter);
    if (!app.icon.isNull()) {
        // pixmap(18, 18) can return a smaller image than asked for, so it is scaled to exactly
        // 18×18, ignoring aspect ratio. The object name tells a real icon from the placeholder.
        icon_->setPixmap(app.icon.pixmap(18, 18).scaled(18, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        icon_->setObjectName(QStringLiteral("appIcon"));
    } else {
        icon_->setPixmap(Symbols::tinted(QStringLiteral("app.dashed"), systemColor(SystemColorName::TertiaryLabel, this), 14));
        icon_->setObjectName(QStringLiteral("placeholderIcon"));
    }
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    name_ = new QLabel;
    name_->setFont(SystemPopoverParts::font(11));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The name is elided once, to 200 pixels, when the row is built. Resizes do not re-elide it,
    // and the tooltip keeps the full name.
    name_->setText(QFontMetrics(name_->font()).elidedText(app.name, Qt::ElideRight, 200));
    name_->setToolTip(app.name);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addSpacing(4);
    auto* rates = new QVBoxLayout;
    rates->setSpacing(1);
    // Rates are set only here; the class has no setter, so new figures need a new row.
    down_ = new QLabel(QStringLiteral("\u2193 ") + RateFormatter::rate(app.down));
    up_ = new QLabel(QStringLiteral("\u2191 ") + RateFormatter::rate(app.up));
    for (QLabel* l : {down_, up_}) {
        l->setFont(digitsFont(9));
        l->setAlignment(Qt::AlignRight);
        rates->addWidget(l);
    }
    setTextColor(down_, downColor);
    setTextColor(up_, upColor);
    row->addLayout(rates);
}

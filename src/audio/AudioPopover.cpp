/*
 * Builds the frame every audio measurement popover shares and keeps it in step with the view model
 * and the settings. The constructor lays out, top to bottom, a header with title and source
 * labels, a content column, a divider and a footer with the gear button. The content column holds
 * a permission block and an unavailable block of equal fixed height, then the readings widget a
 * subclass adds. refresh() shows exactly one of these three, picked from the view model, and hands
 * the readings to the subclass through refreshReadings(). FillBar is the rounded level bar the
 * readings draw with.
 */
#include "audio/AudioPopover.h"

#include "audio/AudioViewModel.h"
#include "audio/MicPermission.h"
#include "platform/Symbols.h"
#include "settings/ModuleSettingsBase.h"
#include "system/SystemPopoverParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using SystemPopoverParts::appearanceOf;
using SystemPopoverParts::styledLabel;

namespace {

// A block of a fixed height whose content sits in its vertical middle.
QWidget* fixedBlock(int height, QLayout* content)
{
    // The two equal stretches around the content centre it vertically. The fixed height lets the
    // permission and unavailable blocks share stateHeight whatever their text needs.
    auto* block = new QWidget;
    block->setFixedHeight(height);
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addLayout(content);
    outer->addStretch(1);
    return block;
}

} // namespace

// Only the height is fixed, and the bar takes whatever width its layout gives it.
FillBar::FillBar(int height, double radius, double trackOpacity, QWidget* parent)
    : QWidget(parent), radius_(radius), trackOpacity_(trackOpacity)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FillBar::setFraction(double fraction)
{
    // An unchanged value skips the repaint; ticks set the same fraction often.
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

void FillBar::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

double FillBar::fillWidth() const
{
    // Worked examples at a width of 200: fraction 0.25 gives 50; fraction 1.5 gives 300, clamped
    // to 200; -0.1 or a NaN fraction gives 0.
    const double w = width() * fraction_;
    if (!(w > 0)) // also not a number
        return 0;
    return std::min(w, double(width()));
}

void FillBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The track colour is looked up on each paint, so it follows appearance changes without a
    // setter call.
    QColor track = AudioPopover::systemColor(SystemColorName::Label, this);
    track.setAlphaF(float(trackOpacity_));
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    const double w = fillWidth();
    if (w > 0) {
        p.setBrush(color_);
        // The horizontal corner radius is capped at half the filled width so a thin fill stays a
        // valid rounded shape. For example, radius 3 and w 4 give an x-radius of 2, while the
        // y-radius stays 3.
        p.drawRoundedRect(QRectF(0, 0, w, height()), std::min(radius_, w / 2), radius_);
    }
}

QFont AudioPopover::font(double points, QFont::Weight weight, bool monoDigits)
{
    // monoDigits picks a named family instead of the application font, for digit readouts.
    QFont f = monoDigits ? QFont(QStringLiteral("DejaVu Sans")) : QApplication::font();
    // Converts so `points` becomes that many pixels at 96 DPI, since 96 pixels span 72 points
    // there. For example, 13 gives 9.75 points, which is 13 pixels.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

QPixmap AudioPopover::tintedSymbol(const QString& symbol, const QColor& color, int side)
{
    return Symbols::tinted(symbol, color, side);
}

QColor AudioPopover::systemColor(SystemColorName name, const QWidget* widget)
{
    return SystemColors::color(name, appearanceOf(widget));
}

void AudioPopover::setTextColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    // Skips setPalette when the colour already matches, avoiding a palette change and repaint on
    // each refresh.
    if (pal.color(QPalette::WindowText) == color)
        return;
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

AudioPopover::AudioPopover(AudioViewModel& model, ModuleSettingsBase& settings, Shape shape,
                           std::function<void()> onOpenSettings, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), unavailableSymbol_(shape.unavailableSymbol)
{
    // Fixing the width here is what sizeHint() and minimumSizeHint() rely on when they ask for the
    // height at width().
    setFixedWidth(shape.width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 8);
    title_ = styledLabel(QString(), 13, QFont::DemiBold, SystemColorName::Label);
    title_->setObjectName(QStringLiteral("title"));
    source_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    source_->setObjectName(QStringLiteral("source"));
    // Bottom alignment puts the 13-point title and the 11-point source on a common baseline
    // region.
    headerRow->addWidget(title_, 0, Qt::AlignBottom);
    headerRow->addStretch(1);
    headerRow->addWidget(source_, 0, Qt::AlignBottom);
    stack->addWidget(header);

    auto* content = new QWidget;
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(14, 8, 14, 8);
    content_->setSpacing(10);

    // Permission state.
    auto* permissionColumn = new QVBoxLayout;
    permissionColumn->setSpacing(8);
    auto* permissionRow = new QHBoxLayout;
    permissionRow->setSpacing(8);
    micSymbol_ = new QLabel;
    micSymbol_->setObjectName(QStringLiteral("micSymbol"));
    QLabel* permissionText = styledLabel(shape.permissionText, 11, QFont::Normal, SystemColorName::SecondaryLabel);
    permissionText->setObjectName(QStringLiteral("permissionText"));
    permissionText->setWordWrap(true);
    permissionRow->addWidget(micSymbol_, 0, Qt::AlignVCenter);
    permissionRow->addWidget(permissionText, 1, Qt::AlignVCenter);
    permissionColumn->addLayout(permissionRow);
    micButton_ = new QPushButton;
    micButton_->setObjectName(QStringLiteral("micButton"));
    micButton_->setFont(font(11));
    // The click only starts the request; the button text and visible state change on a later
    // refresh(), for example when the view model changes.
    connect(micButton_, &QPushButton::clicked, this, [] { MicPermission::request(); });
    permissionColumn->addWidget(micButton_, 0, Qt::AlignLeft);
    permission_ = fixedBlock(shape.stateHeight, permissionColumn);
    permission_->setObjectName(QStringLiteral("permissionState"));
    content_->addWidget(permission_);

    // Unavailable state.
    auto* unavailableRow = new QHBoxLayout;
    unavailableRow->setSpacing(8);
    warningSymbol_ = new QLabel;
    warningSymbol_->setObjectName(QStringLiteral("warningSymbol"));
    reason_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    reason_->setObjectName(QStringLiteral("reason"));
    reason_->setWordWrap(true);
    // Plain text keeps any characters in a reason sentence from being read as rich-text markup.
    reason_->setTextFormat(Qt::PlainText);
    unavailableRow->addWidget(warningSymbol_, 0, Qt::AlignVCenter);
    unavailableRow->addWidget(reason_, 1, Qt::AlignVCenter);
    unavailable_ = fixedBlock(shape.stateHeight, unavailableRow);
    unavailable_->setObjectName(QStringLiteral("unavailableState"));
    content_->addWidget(unavailable_);
    stack->addWidget(content);

    stack->addWidget(SystemPopoverParts::divider());

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    footerRow->addStretch(1);
    auto* gear = new QToolButton;
    gear->setObjectName(QStringLiteral("settingsButton"));
    gear->setAutoRaise(true);
    gear->setIcon(Symbols::icon(QStringLiteral("gearshape")));
    gear->setIconSize(QSize(13, 13));
    gear->setToolTip(QStringLiteral("Settings"));
    // onOpenSettings is moved into the lambda and may be empty, so it is checked before the call.
    connect(gear, &QToolButton::clicked, this, [f = std::move(onOpenSettings)] {
        if (f)
            f();
    });
    footerRow->addWidget(gear, 0, Qt::AlignVCenter);
    stack->addWidget(footer);

    // Changes arriving while the popover is hidden are ignored; showEvent() refreshes before
    // showing, so it still opens on current values.
    connect(&model_, &AudioViewModel::changed, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&settings_, &ModuleSettingsBase::changed, this, [this] {
        if (isVisible())
            refresh();
    });
}

QVBoxLayout* AudioPopover::addReadings(int spacing)
{
    auto* readings = new QWidget;
    readings->setObjectName(QStringLiteral("readings"));
    auto* column = new QVBoxLayout(readings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The readings go after the unavailable block, at the end of the content column, with no
    // margins of their own.
    setReadings(readings);
    return column;
}

QSize AudioPopover::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    // Without a height-for-width layout the base hint stands. Otherwise the height is the larger
    // of the base hint and what wrapped labels need at the fixed width.
    if (!hasHeightForWidth())
        return hint;
    return QSize(width(), std::max(hint.height(), heightForWidth(width())));
}

QSize AudioPopover::minimumSizeHint() const
{
    const QSize hint = QWidget::minimumSizeHint();
    if (!hasHeightForWidth())
        return hint;
    return QSize(width(), std::max(hint.height(), heightForWidth(width())));
}

void AudioPopover::setReadings(QWidget* readings)
{
    readings_ = readings;
    content_->addWidget(readings_);
}

void AudioPopover::showEvent(QShowEvent* event)
{
    // Refreshing before the base show means the first painted frame already carries current texts
    // and the current state.
    refresh();
    QWidget::showEvent(event);
}

void AudioPopover::refresh()
{
    title_->setText(title());
    source_->setText(source());

    // Permission wins over unavailable, and readings show only when neither applies.
    state_ = model_.needsMicPermission() ? State::permission
             : model_.hardUnavailable()  ? State::unavailable
                                         : State::readings;
    permission_->setVisible(state_ == State::permission);
    unavailable_->setVisible(state_ == State::unavailable);
    // readings_ stays null until the subclass calls addReadings() or setReadings(); refresh() then
    // toggles only the two state blocks.
    if (readings_)
        readings_->setVisible(state_ == State::readings);

    const QColor orange = systemColor(SystemColorName::Orange, this);
    switch (state_) {
    case State::permission:
        micSymbol_->setPixmap(Symbols::tinted(QStringLiteral("mic.slash"), orange, 14));
        // The label is chosen from the authorization status at refresh time, not from the view
        // model.
        micButton_->setText(MicPermission::authorizationStatus() == MicPermission::Status::notDetermined
                                ? QStringLiteral("Grant Microphone Access")
                                : QStringLiteral("Open Microphone Settings\u2026"));
        break;
    case State::unavailable:
        warningSymbol_->setPixmap(Symbols::tinted(unavailableSymbol_, orange, 14));
        // A missing reason shows as an empty label instead of leaving the previous text.
        reason_->setText(model_.unavailableReason().value_or(QString()));
        break;
    case State::readings:
        // The subclass receives the foreground from settings, resolved for the appearance this
        // widget is drawn in.
        refreshReadings(settings_.effForeground().resolved(appearanceOf(this)));
        break;
    }
}

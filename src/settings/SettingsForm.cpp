/*
 * Builds the settings layout. A form is a vertical stack of sections kept above a closing stretch,
 * and each section is a rounded box of title-and-control rows. A section puts a separator above
 * every row and watches the rows to hide any separator that would not sit between two visible
 * rows. The static helpers build the rows, fonts and dimmed caption colour used by the other
 * settings widgets.
 */
#include "settings/SettingsForm.h"

#include "platform/SystemColors.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

Appearance appearanceOf(const QWidget* w)
{
    // A window colour with lightness below 128, for example a grey of 40, counts as dark.
    return w->palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

// A thin line between two rows of a section.
QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    return line;
}

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent), header_(header)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        headerLabel_ = new QLabel(header);
        QFont f = headerLabel_->font();
        f.setWeight(QFont::DemiBold);
        headerLabel_->setFont(f);
        headerLabel_->setContentsMargins(4, 0, 0, 0);
        outer->addWidget(headerLabel_);
    }
    box_ = new QFrame;
    box_->setObjectName(QStringLiteral("formBox"));
    box_->setStyleSheet(QStringLiteral(
        "QFrame#formBox { background: palette(base); border: 1px solid rgba(128,128,128,70); border-radius: 7px; }"));
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setContentsMargins(12, 6, 12, 6);
    boxLayout_->setSpacing(6);
    outer->addWidget(box_);
}

void FormSection::addRow(QWidget* row)
{
    // Separators and rows are appended together, so separators_[i] is always the line above
    // rows_[i].
    QFrame* line = separator();
    boxLayout_->addWidget(line);
    boxLayout_->addWidget(row);
    separators_.append(line);
    rows_.append(row);
    // The filter lets the section redo its separators whenever this row is later shown or hidden.
    row->installEventFilter(this);
    updateSeparators();
}

bool FormSection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        updateSeparators();
    return QWidget::eventFilter(watched, event);
}

void FormSection::updateSeparators()
{
    // Example: rows that are hidden, shown and shown give separators that are off, off and on. A
    // line appears only between two visible rows and never above the first visible row.
    bool anyBefore = false;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const bool shown = !rows_[i]->isHidden();
        separators_[i]->setVisible(shown && anyBefore);
        anyBefore = anyBefore || shown;
    }
}

QWidget* FormSection::addRow(const QString& title, QWidget* control)
{
    QWidget* row = SettingsForm::makeRow(title, control);
    addRow(row);
    return row;
}

QWidget* FormSection::addStackedRow(const QString& title, QWidget* control)
{
    QWidget* row = SettingsForm::makeStackedRow(title, control);
    addRow(row);
    return row;
}

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SegmentButton::minimumSizeHint() const
{
    constexpr int padding = 8;
    // The width is the text plus 8 on each side, so text 50 pixels wide gives 66; the height stays
    // the push button's own.
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding, QPushButton::minimumSizeHint().height()};
}

SettingsForm::SettingsForm(QWidget* parent)
    : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(20, 18, 20, 18);
    layout_->setSpacing(18);
    layout_->addStretch(1);
}

FormSection* SettingsForm::addSection(const QString& header)
{
    auto* section = new FormSection(header);
    addBlock(section);
    return section;
}

void SettingsForm::addBlock(QWidget* block)
{
    // Before the closing stretch, so sections stay at the top.
    layout_->insertWidget(layout_->count() - 1, block);
}

QWidget* SettingsForm::makeRow(const QString& title, QWidget* control)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("rowTitle"));
    h->addWidget(label);
    h->addStretch(1);
    if (control) {
        h->addWidget(control, 0, Qt::AlignVCenter);
        // An accessible name set earlier, such as the one IntervalPicker gives its segments, is
        // kept.
        if (control->accessibleName().isEmpty())
            control->setAccessibleName(title);
    }
    return row;
}

QWidget* SettingsForm::makeStackedRow(const QString& title, QWidget* control)
{
    auto* row = new QWidget;
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(6);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("rowTitle"));
    v->addWidget(label);
    v->addWidget(control);
    // Unlike makeRow, this uses control without a null check, so control must be non-null.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(title);
    return row;
}

QFont SettingsForm::captionFont() { return fontOfSize(10.0); }

QFont SettingsForm::fontOfSize(double points, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // The size is scaled by 72/96: 10 gives 7.5 points, the size captionFont() returns.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

void SettingsForm::setSecondary(QWidget* label, bool secondary)
{
    QPalette p = label->palette();
    // The secondary colour follows the label's own window lightness. Turning it off restores the
    // application palette's window text colour.
    const QColor c = secondary ? SystemColors::color(SystemColorName::SecondaryLabel, appearanceOf(label))
                               : QApplication::palette().color(QPalette::WindowText);
    p.setColor(QPalette::WindowText, c);
    // Both roles are set so the colour applies whichever one the widget paints its text with.
    p.setColor(QPalette::Text, c);
    label->setPalette(p);
}

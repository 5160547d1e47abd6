/*
 * Builds and updates the levels popover inside the shared audio popover frame. The constructor
 * lays out a column of a large number with its unit, a fill bar, a secondary rows layout and a
 * wrapped caption. refreshReadings then copies the view model's values into those widgets in the
 * foreground colour it is given. Secondary rows are built only when the model's row count changes
 * and are relabelled in place otherwise.
 */
#include "audio/levels/LevelsPopover.h"

#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LevelsViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using SystemPopoverParts::styledLabel;

LevelsPopover::LevelsPopover(LevelsViewModel& model, LevelsSettings& settings, std::function<void()> onOpenSettings,
                             QWidget* parent)
    : AudioPopover(model, settings, {kWidth, 84, QStringLiteral("Room Level needs microphone access.")},
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
{
    // The readings column's 10 is passed to the base, which owns the surrounding title, source and
    // access-note frame.
    QVBoxLayout* column = addReadings(10);

    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(6);
    primary_ = new QLabel;
    primary_->setObjectName(QStringLiteral("primary"));
    primary_->setFont(font(34, QFont::DemiBold, true));
    unit_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    unit_->setObjectName(QStringLiteral("unit"));
    unit_->setTextFormat(Qt::PlainText);
    // Both stand on one baseline; the unit's descent is the smaller, so it
    // is lifted by the difference.
    valueRow->addWidget(primary_, 0, Qt::AlignBottom);
    valueRow->addWidget(unit_, 0, Qt::AlignBottom);
    valueRow->addStretch(1);
    // Bottom alignment lines up the bottoms of the two labels, not their baselines, so the unit
    // gets a bottom margin equal to the descent difference; e.g. descents of 8 and 3 pixels give a
    // 5-pixel margin. A negative difference is clamped to no margin.
    const int lift = QFontMetrics(primary_->font()).descent() - QFontMetrics(unit_->font()).descent();
    unit_->setContentsMargins(0, 0, 0, std::max(0, lift));
    column->addLayout(valueRow);

    bar_ = new FillBar(8, 3, 0.1);
    bar_->setObjectName(QStringLiteral("levelBar"));
    column->addWidget(bar_);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(10);
    column->addLayout(rowsLayout_);

    caption_ = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::PlainText);
    column->addWidget(caption_);

    // Comes last because filling the readings touches every label, the bar and the rows layout
    // created above.
    refresh();
}

QString LevelsPopover::title() const
{
    return QStringLiteral("Levels");
}

QString LevelsPopover::source() const
{
    // Any mode other than room level is reported as the system output.
    return settings_.mode() == LevelsMode::spl ? QStringLiteral("Microphone") : QStringLiteral("System Output");
}

void LevelsPopover::refreshReadings(const QColor& fg)
{
    // One decimal place, so -23.46 shows as "-23.5".
    primary_->setText(QString::asprintf("%.1f", model_.primary()));
    setTextColor(primary_, fg);
    unit_->setText(model_.primaryUnit());
    bar_->setColor(fg);
    bar_->setFraction(model_.fraction());

    const auto& rows = model_.secondary();
    // Rows are rebuilt only when their count changes, so a steady row count reuses the same labels
    // on every refresh. Deleting each row widget also removes it from rowsLayout_.
    if (rows.size() != rowLabels_.size()) {
        for (QWidget* w : rowWidgets_)
            delete w;
        rowWidgets_.clear();
        rowLabels_.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            QLabel* caption = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
            QLabel* value = styledLabel(QString(), 11, QFont::Normal, SystemColorName::Label);
            value->setFont(font(11, QFont::Normal, true));
            caption->setTextFormat(Qt::PlainText);
            value->setTextFormat(Qt::PlainText);
            layout->addWidget(caption, 0, Qt::AlignVCenter);
            layout->addStretch(1);
            layout->addWidget(value, 0, Qt::AlignVCenter);
            rowsLayout_->addWidget(row);
            rowWidgets_.push_back(row);
            rowLabels_.emplace_back(caption, value);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowLabels_[i].first->setText(rows[i].first);
        rowLabels_[i].second->setText(rows[i].second);
    }

    // The caption shows only while the model gives a reason and is hidden otherwise.
    const std::optional<QString> reason = model_.unavailableReason();
    caption_->setVisible(reason.has_value());
    caption_->setText(reason.value_or(QString()));
}

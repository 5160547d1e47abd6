/*
 * Builds the sound-recognition popover body inside AudioPopover's readings column. The body has a
 * live row (ear symbol, caption, current label, percentage), a divider, a watch summary and a
 * detection log. refreshReadings fills everything from the view model and settings. Log rows are
 * rebuilt only when the number shown changes; their texts are rewritten on every refresh. Labels
 * use plain text so sound names and times are never read as markup.
 */
#include "audio/soundrec/SoundRecognitionPopover.h"

#include "audio/soundrec/SoundRecognitionSettings.h"
#include "audio/soundrec/SoundRecognitionViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using SystemPopoverParts::styledLabel;

SoundRecognitionPopover::SoundRecognitionPopover(SoundRecognitionViewModel& model, SoundRecognitionSettings& settings,
                                                 std::function<void()> onOpenSettings, QWidget* parent)
    : AudioPopover(model, settings, {kWidth, 96, QStringLiteral("Sound recognition needs microphone access.")},
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
{
    QVBoxLayout* column = addReadings(10);

    auto* live = new QHBoxLayout;
    live->setSpacing(8);
    earSymbol_ = new QLabel;
    earSymbol_->setObjectName(QStringLiteral("earSymbol"));
    QLabel* hearing = styledLabel(QStringLiteral("Now hearing"), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    now_ = styledLabel(QString(), 12, QFont::Medium, SystemColorName::Label);
    now_->setObjectName(QStringLiteral("nowLabel"));
    now_->setTextFormat(Qt::PlainText);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("percent"));
    percent_->setFont(font(11, QFont::Normal, true));
    live->addWidget(earSymbol_, 0, Qt::AlignVCenter);
    live->addWidget(hearing, 0, Qt::AlignVCenter);
    live->addWidget(now_, 0, Qt::AlignVCenter);
    live->addStretch(1);
    live->addWidget(percent_, 0, Qt::AlignVCenter);
    column->addLayout(live);

    column->addWidget(SystemPopoverParts::divider());

    watch_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    watch_->setObjectName(QStringLiteral("watch"));
    watch_->setWordWrap(true);
    watch_->setTextFormat(Qt::PlainText);
    column->addWidget(watch_);

    emptyLog_ = styledLabel(QStringLiteral("No detections yet."), 11, QFont::Normal, SystemColorName::TertiaryLabel);
    emptyLog_->setObjectName(QStringLiteral("noDetections"));
    column->addWidget(emptyLog_);
    log_ = new QVBoxLayout;
    log_->setSpacing(3);
    column->addLayout(log_);

    // Fills the widgets once so the popover is correct before the first model change.
    refresh();
}

QString SoundRecognitionPopover::percentText(double confidence)
{
    // Zero, negative and NaN values all give an empty string, which hides the percentage label.
    if (!(confidence > 0))
        return QString();
    // Classifier confidences stay within 0…1; anything beyond shows as 100%.
    const double hundredfold = std::min(confidence * 100.0, 100.0);
    // Truncates rather than rounds: 0.999 shows as 99%.
    return QString::asprintf("%lld%%", static_cast<long long>(hundredfold));
}

QString SoundRecognitionPopover::watchingText(qsizetype count)
{
    // Only a count of exactly 1 drops the plural s. refreshReadings shows its own hint for 0.
    return QStringLiteral("Watching ") + QString::asprintf("%lld", static_cast<long long>(count))
           + QStringLiteral(" sound") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString SoundRecognitionPopover::title() const
{
    return QStringLiteral("Sound Recognition");
}

QString SoundRecognitionPopover::source() const
{
    return QStringLiteral("Microphone");
}

void SoundRecognitionPopover::refreshReadings(const QColor&)
{
    const QColor secondary = systemColor(SystemColorName::SecondaryLabel, this);
    earSymbol_->setPixmap(tintedSymbol(QStringLiteral("ear"), secondary, 14));
    now_->setText(model_.nowLabel());
    const QString percent = percentText(model_.nowConfidence());
    percent_->setText(percent);
    setTextColor(percent_, secondary);
    percent_->setVisible(!percent.isEmpty());

    const qsizetype watched = settings_.watch().size();
    // With nothing watched, the label shows a longer hint at 11 pt; otherwise it shows the count
    // at 10 pt.
    if (watched == 0) {
        watch_->setText(QStringLiteral("Pick sounds to listen for in Settings \u2014 you\u2019ll be alerted when one is heard."));
        watch_->setFont(font(11));
    } else {
        watch_->setText(watchingText(watched));
        watch_->setFont(font(10));
    }

    const auto& events = model_.events();
    // At most kShownEvents rows are shown, taken from the front of the model's event list.
    const std::size_t shown = std::min<std::size_t>(events.size(), kShownEvents);
    emptyLog_->setVisible(events.empty());
    // Rows are rebuilt only when the count changes. Deleting the old row widgets also removes them
    // from log_.
    if (rows_.size() != shown) {
        for (QWidget* w : rowWidgets_)
            delete w;
        rowWidgets_.clear();
        rows_.clear();
        for (std::size_t i = 0; i < shown; ++i) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* symbol = new QLabel;
            symbol->setPixmap(tintedSymbol(QStringLiteral("waveform"), secondary, 10));
            QLabel* label = styledLabel(QString(), 11, QFont::Normal, SystemColorName::Label);
            label->setTextFormat(Qt::PlainText);
            QLabel* time = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
            time->setTextFormat(Qt::PlainText);
            line->addWidget(symbol, 0, Qt::AlignVCenter);
            line->addWidget(label, 0, Qt::AlignVCenter);
            line->addStretch(1);
            line->addWidget(time, 0, Qt::AlignVCenter);
            log_->addWidget(row);
            rowWidgets_.push_back(row);
            rows_.emplace_back(label, time);
        }
    }
    // Texts are rewritten every time, so the rows follow the newest events even when their number
    // stays the same.
    for (std::size_t i = 0; i < shown; ++i) {
        rows_[i].first->setText(events[i].label);
        rows_[i].second->setText(events[i].time);
    }
}

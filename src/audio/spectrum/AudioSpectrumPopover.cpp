/*
 * Builds the spectrum popover's body inside the frame AudioPopover provides and keeps it in step
 * with the view model. The constructor lays the column out once: a container for the spectrum or
 * waterfall rows, the microphone hint with its Grant button, a wrapped note for the reason capture
 * is unavailable, and the PLAYING list. refreshReadings, given the foreground colour, reads
 * channels, peaks, waterfall histories, the microphone need, the reason and the playing apps from
 * the model and pushes them into those widgets. Row widgets and application rows are recreated
 * only when their count, kind or drawn content changes; otherwise the existing views are updated
 * in place.
 */
#include "audio/spectrum/AudioSpectrumPopover.h"

#include "audio/MicPermission.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "audio/spectrum/SpectrumNSView.h"
#include "platform/Symbols.h"
#include "settings/ColorHex.h"
#include "system/ProcRow.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using SystemPopoverParts::styledLabel;

namespace {

// The same rows drawn the same way; the time a row was last heard is not drawn.
bool sameRows(const std::vector<AudioAppRow>& a, const std::vector<AudioAppRow>& b)
{
    // The four-iterator std::equal returns false when the lengths differ, so a list that grew or
    // shrank always counts as changed. Icons are compared by cacheKey, so the same pixmap data
    // counts as unchanged without comparing pixels.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AudioAppRow& x, const AudioAppRow& y) {
        return x.id == y.id && x.isActive == y.isActive && x.name == y.name && x.icon.cacheKey() == y.icon.cacheKey();
    });
}

} // namespace

AudioSpectrumPopover::AudioSpectrumPopover(AudioSpectrumViewModel& model, AudioSpectrumSettings& settings,
                                           std::function<void()> onOpenSettings, QWidget* parent)
    : AudioPopover(model, settings,
                   {.width = kWidth, .stateHeight = 84, .permissionText = QString(),
                    .unavailableSymbol = QStringLiteral("speaker.slash")},
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
{
    QVBoxLayout* column = addReadings(6);

    // The row container starts empty; rebuildRows adds and removes boxes in rowsLayout_ later.
    auto* rows = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column->addWidget(rows);

    inputHint_ = new QWidget;
    inputHint_->setObjectName(QStringLiteral("inputHint"));
    auto* hint = new QHBoxLayout(inputHint_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    hintSymbol_ = new QLabel;
    hint->addWidget(hintSymbol_, 0, Qt::AlignVCenter);
    hint->addWidget(styledLabel(QStringLiteral("Input needs mic access."), 10, QFont::Normal,
                                SystemColorName::SecondaryLabel),
                    0, Qt::AlignVCenter);
    grant_ = new QPushButton(QStringLiteral("Grant"));
    grant_->setObjectName(QStringLiteral("grantButton"));
    grant_->setFont(font(9)); // the mini control size
    // The click only requests access; the hint stays visible until a later refreshReadings finds
    // that the model no longer needs the microphone.
    connect(grant_, &QPushButton::clicked, this, [] { MicPermission::request(); });
    hint->addWidget(grant_, 0, Qt::AlignVCenter);
    hint->addStretch(1);
    column->addWidget(inputHint_);

    // Plain text makes a reason string that contains markup show as typed.
    note_ = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
    note_->setObjectName(QStringLiteral("reasonNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    column->addWidget(note_);

    playing_ = new QWidget;
    playing_->setObjectName(QStringLiteral("playing"));
    auto* playing = new QVBoxLayout(playing_);
    playing->setContentsMargins(0, 4, 0, 0);
    playing->setSpacing(8);
    playing->addWidget(SystemPopoverParts::caption(QStringLiteral("PLAYING")));
    auto* apps = new QWidget;
    appsLayout_ = new QVBoxLayout(apps);
    appsLayout_->setContentsMargins(0, 0, 0, 0);
    appsLayout_->setSpacing(8);
    playing->addWidget(apps);
    // Visible only while the apps list is empty; refreshApps switches it.
    nothing_ = styledLabel(QStringLiteral("Nothing playing"), 11, QFont::Normal, SystemColorName::TertiaryLabel);
    nothing_->setObjectName(QStringLiteral("nothingPlaying"));
    playing->addWidget(nothing_);
    column->addWidget(playing_);

    // rows_ is empty until rebuildRows first runs from refreshReadings, so no spectrum or
    // waterfall view exists before this call.
    refresh();
}

QStringList AudioSpectrumPopover::rowCaptions() const
{
    QStringList captions;
    for (const Row& row : rows_)
        if (!row.caption->isHidden())
            captions << row.caption->text();
    return captions;
}

void AudioSpectrumPopover::rebuildRows(size_t count, bool waterfall)
{
    // Same count and same kind keeps the existing views and their state. For example, switching
    // from stereo bars to stereo LED keeps both SpectrumNSViews; only setStyle changes.
    if (rows_.size() == count && rowsAreWaterfall_ == waterfall)
        return;
    // Deleting a box also deletes its caption and Backdrop through Qt parent ownership. The view
    // pointer lists are cleared in the same step so they never point at deleted widgets.
    for (Row& row : rows_)
        delete row.box;
    rows_.clear();
    spectrumViews_.clear();
    waterfallViews_.clear();
    rowsAreWaterfall_ = waterfall;
    // Several rows share the space at 40 each, while a single row takes 84, the same as the
    // frame's stateHeight.
    const int height = count > 1 ? 40 : 84;
    for (size_t i = 0; i < count; ++i) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QLabel* caption = styledLabel(QString(), 9, QFont::Medium, SystemColorName::SecondaryLabel);
        // With one row the caption stays hidden, so rowCaptions returns an empty list.
        caption->setVisible(count > 1);
        v->addWidget(caption);
        QWidget* view = nullptr;
        if (waterfall)
            view = waterfallViews_.emplace_back(new WaterfallNSView);
        else
            view = spectrumViews_.emplace_back(new SpectrumNSView);
        v->addWidget(new SystemPopoverParts::Backdrop(view, 6, height));
        rowsLayout_->addWidget(box);
        rows_.push_back({box, caption});
    }
}

void AudioSpectrumPopover::refreshReadings(const QColor& fg)
{
    const AudioSpectrumSettings& s = settings_;
    const bool waterfall = s.style() == SpectrumStyle::waterfall;
    // There is always at least one row. An empty model, such as a waterfall with no histories yet,
    // still shows one blank row that receives noFrames or noBands.
    const size_t count = std::max<size_t>(1, waterfall ? model_.spectro().size() : model_.channels().size());
    rebuildRows(count, waterfall);

    std::optional<QColor> peakColor;
    if (const std::optional<QString> hex = s.peakColorHexOverride())
        peakColor = ColorHex::parse(*hex);
    // These static empties give a reference that outlives the call for any row past the end of the
    // model's data.
    static const std::vector<std::vector<double>> noFrames;
    static const std::vector<double> noBands;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (count > 1)
            rows_[i].caption->setText(AudioSpectrumViewModel::label(int(i), int(count), s));
        if (waterfall) {
            WaterfallNSView* view = waterfallViews_[i];
            view->setFrames(i < model_.spectro().size() ? model_.spectro()[i] : noFrames);
            view->setTheme(s.colorTheme());
            view->setColor(fg);
            continue;
        }
        SpectrumNSView* view = spectrumViews_[i];
        view->setBands(i < model_.channels().size() ? model_.channels()[i] : noBands);
        // Peaks are drawn only when peak hold is on and the model has a peaks row for this index;
        // setting nullopt clears peaks that an earlier refresh set.
        if (s.peakHold() && i < model_.peaks().size())
            view->setPeaks(model_.peaks()[i]);
        else
            view->setPeaks(std::nullopt);
        view->setStyle(s.style());
        view->setTheme(s.colorTheme());
        view->setColor(fg);
        view->setPeakColor(peakColor);
        view->setLedSteps(s.ledSteps());
        view->setGlow(s.glow());
    }

    // The hint needs both the input row enabled in settings and the model reporting that the
    // microphone is needed.
    const bool needsMic = s.inputEnabled() && model_.inputNeedsMic();
    inputHint_->setVisible(needsMic);
    if (needsMic)
        hintSymbol_->setPixmap(Symbols::tinted(QStringLiteral("mic.slash"), systemColor(SystemColorName::Orange, this), 10));
    const std::optional<QString> reason = model_.unavailableReason();
    note_->setVisible(reason.has_value());
    note_->setText(reason.value_or(QString()));
    refreshApps(model_.audioApps());
}

void AudioSpectrumPopover::refreshApps(const std::vector<AudioAppRow>& apps)
{
    // This is set before the comparison, so it is correct even when the rows themselves are
    // unchanged.
    nothing_->setVisible(apps.empty());
    if (sameRows(apps, appsShown_))
        return;
    appsShown_ = apps;
    for (ProcRow* row : appRows_)
        delete row;
    appRows_.clear();
    const QColor secondary = systemColor(SystemColorName::SecondaryLabel, this);
    for (const AudioAppRow& a : apps) {
        // Active apps are passed 1.0 and idle ones 0.4 in the last argument; the ProcStat's final
        // field is given as 0.
        auto* row = new ProcRow(ProcStat{a.id, a.name, a.icon, 0}, QString(), secondary, a.isActive ? 1.0 : 0.4);
        appsLayout_->addWidget(row);
        appRows_.push_back(row);
    }
}

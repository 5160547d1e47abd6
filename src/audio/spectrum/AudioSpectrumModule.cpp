/*
 * Drives the menu-bar audio spectrum. A fixed-rate tick pumps the output capture, feeds three
 * analyses (left or mono mix, right, microphone), turns them into band rows or a waterfall frame,
 * applies auto gain and peak hold, pushes the result to the popover model while it is shown, and
 * redraws. Settings are read on every tick, so a change of style, band count, channels or input
 * shows on the next frame. image() builds the status image through a key-based memo; when the
 * layout is unchanged, it repaints only the changed span or scrolls the waterfall in place.
 */
#include "audio/spectrum/AudioSpectrumModule.h"

#include "audio/AudioAnalyzer.h"
#include "audio/spectrum/AudioOutputMonitor.h"
#include "audio/spectrum/AudioSpectrumPopover.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "audio/spectrum/SpectrumGraph.h"
#include "framework/MenuBarImage.h"
#include "platform/StatusBar.h"
#include "platform/SystemLog.h"
#include "settings/ColorHex.h"
#include "settings/GlobalSettings.h"

#include <QPainter>
#include <QPointer>

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Adapts AudioAnalyzer to the SpectrumAnalysis interface; it is the default when no makeAnalysis
// is given.
class AnalyzerAnalysis : public SpectrumAnalysis {
public:
    void configure(std::int64_t fftSize) override { analyzer_.configure(fftSize); }
    void append(const std::vector<float>& samples) override { analyzer_.append(samples); }
    void reset() override { analyzer_.reset(); }
    void setSampleRate(double hz) override { analyzer_.sampleRate = hz; }
    bool hasReceivedAudio() const override { return analyzer_.hasReceivedAudio(); }
    double level(double gainDb) override { return analyzer_.level(gainDb); }
    void bands(int count, double gainDb, std::vector<double>& out) override { analyzer_.bands(count, gainDb, out); }

private:
    AudioAnalyzer analyzer_;
};

// Replaces only NaN; infinities are returned unchanged.
double finiteOr(double v, double fallback) { return std::isnan(v) ? fallback : v; }

} // namespace

AudioSpectrumModule::AudioSpectrumModule() : AudioSpectrumModule(Dependencies{}) {}

AudioSpectrumModule::AudioSpectrumModule(Dependencies deps)
    : AudioModule({.id = QStringLiteral("audio"),
                   .toolTip = QStringLiteral("Audio output spectrum"),
                   .settingsEntry = QStringLiteral("Audio Spectrum Settings…"),
                   .settingsNotification = QString::fromLatin1(AudioSpectrumSettings::notificationName),
                   .timer = TimerKind::FixedRate,
                   .ratePerSecond = fps},
                  {deps.pulse, deps.now})
    , settings_(deps.settings ? deps.settings : &AudioSpectrumSettings::shared())
    , model_(new AudioSpectrumViewModel(this))
    , mic_(deps.pulse)
    , makePlayingApps_(deps.makePlayingApps ? std::move(deps.makePlayingApps) : [pulse = deps.pulse] {
        // The default source of playing-app rows is an AudioOutputMonitor on the same pulse
        // connection, made on the first sampleAudioApps call.
        return std::unique_ptr<PlayingApps>(new AudioOutputMonitor({.pulse = pulse}));
    })
    , audioDebug_(deps.audioDebug.value_or(qEnvironmentVariableIsSet("ZORVAT_AUDIO_DEBUG")))
{
    setViewModel(model_);
    // There are always three analyses, indexed directly elsewhere: 0 for left or the mono mix, 1
    // for right, 2 for the microphone.
    for (int i = 0; i < 3; ++i)
        analyses_.push_back(deps.makeAnalysis ? deps.makeAnalysis() : std::make_unique<AnalyzerAnalysis>());
    // stereoCapture_ is read with load() in feed, and it is refreshed here, in startCapture and in
    // onSettingsChanged.
    stereoCapture_ = settings_->channelMode() == ChannelMode::stereo;
}

AudioSpectrumModule::~AudioSpectrumModule()
{
    // The captures feed the analyses, which go before the frame stops its capture.
    capture_.stop();
    // The microphone capture, which feeds analyses_[2], is stopped as well.
    mic_.stop();
}

QString AudioSpectrumModule::noAudioSentence()
{
    // Built once and reused, with soundServerPlace appended inside the parentheses.
    static const QString text = QStringLiteral("No audio captured yet. If the bars stay flat while audio plays, "
                                               "ZorVat may need audio-capture permission (")
                                + QString::fromUtf8(soundServerPlace) + QStringLiteral(").");
    return text;
}

std::optional<double> AudioSpectrumModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* AudioSpectrumModule::makePopoverView()
{
    QPointer<AudioSpectrumModule> self(this);
    // The QPointer makes the callback do nothing once the module is destroyed.
    return new AudioSpectrumPopover(*model_, *settings_, [self] {
        if (self)
            self->openSettingsFromPopover();
    });
}

void AudioSpectrumModule::startCapture()
{
    beginCapture();
    // About one delivery per tick (2048 frames at 48 kHz), taken in by the
    // tick itself: nothing wakes for a delivery, and every tick still finds
    // new samples.
    capture_.setOutputFragmentFrames(2048);
    capture_.setOutputPolled(true);
    // Re-read here so a channel mode changed while stopped applies from the first delivery.
    stereoCapture_ = settings_->channelMode() == ChannelMode::stereo;
    SpectrumAnalysis* left = analyses_[0].get();
    SpectrumAnalysis* right = analyses_[1].get();
    // The sample-rate callback updates only the two output analyses; the microphone analysis gets
    // its rate from its own capture.
    startSource(Source::systemOutput,
                {.onChannels = [this](const AudioChannels& channels) { feed(channels); },
                 .onSampleRate =
                     [left, right](double hz) {
                         left->setSampleRate(hz);
                         right->setSampleRate(hz);
                     }},
                outputSentence(), outputSentence());
    // Starts or stops the microphone to match the input setting, alongside the output capture.
    syncInput();
}

void AudioSpectrumModule::feed(const AudioChannels& channels)
{
    // In stereo with at least two channels, channels 0 and 1 go to separate analyses. Otherwise
    // mono() mixes into mixed_ and only analysis 0 is fed, so a one-channel delivery in stereo
    // mode leaves analysis 1 unfed. When mono() returns false, the delivery is dropped.
    if (stereoCapture_.load() && channels.size() >= 2) {
        analyses_[0]->append(channels[0]);
        analyses_[1]->append(channels[1]);
    } else if (mono(channels, mixed_)) {
        analyses_[0]->append(mixed_);
    }
}

void AudioSpectrumModule::syncInput()
{
    SpectrumAnalysis* input = analyses_[2].get();
    // With input disabled, the mic is stopped, its analysis and inputRow_ are cleared, and the
    // hint is hidden.
    if (!settings_->inputEnabled()) {
        mic_.stop();
        micBegan_ = false;
        input->reset();
        inputRow_.clear();
        model_->setInputNeedsMic(false);
        return;
    }
    // An active capture is left alone, so repeated calls after settings changes do not restart it.
    if (!mic_.active()) {
        micBegan_ = false;
        QPointer<AudioSpectrumModule> self(this);
        mic_.start(Source::microphone,
                   {.onChannels = appendingMono(input),
                    .onSampleRate = [input](double hz) { input->setSampleRate(hz); }},
                   [self](bool began) {
                       if (!self)
                           return;
                       // The hint stays only when the capture did not begin and access is not
                       // authorised; a capture that failed while authorised shows no hint.
                       self->micBegan_ = began;
                       self->model_->setInputNeedsMic(!began && !micAuthorized());
                   });
    }
    // While a new capture waits for the answer, the hint shows at once.
    model_->setInputNeedsMic(!micAuthorized());
}

void AudioSpectrumModule::micPermissionChanged()
{
    // A capture that did not begin (access was refused) is made anew; a running one stays.
    if (settings_->inputEnabled() && mic_.active() && !micBegan_)
        mic_.stop();
    // forceRender_ makes the following redraw render even when bands and peaks equal the last
    // rendered ones.
    syncInput();
    forceRender_ = true;
    redraw();
}

void AudioSpectrumModule::onSettingsChanged()
{
    stereoCapture_ = settings_->channelMode() == ChannelMode::stereo;
    syncInput();
    // Channel mode and input are synced before the base class handles the change.
    AudioModule::onSettingsChanged();
}

void AudioSpectrumModule::onStop()
{
    AudioModule::onStop();
    // Only the output analyses are reset here. Clearing outputApps_ and lastAudioAppsAt_ means the
    // next tick after a restart makes a new monitor and polls at once.
    analyses_[0]->reset();
    analyses_[1]->reset();
    mic_.stop();
    micBegan_ = false;
    outputApps_.reset();
    lastAudioAppsAt_.reset();
    model_->setAudioApps({});
}

// A NaN gain setting counts as 0 dB.
double AudioSpectrumModule::gainDb() const { return finiteOr(settings_->gainDb(), 0); }

void AudioSpectrumModule::tick()
{
    // Takes in the polled output fragments on the tick, as set up in startCapture.
    capture_.pump();
    // Whether audio has arrived is judged by analysis 0 alone.
    updateCaptureState(analyses_[0]->hasReceivedAudio(), noAudioSentence());
    // At most one poll a second, checked inside.
    sampleAudioApps();
    const SpectrumStyle style = settings_->style();
    if (style == SpectrumStyle::waterfall) {
        tickWaterfall();
        return;
    }
    const bool needle = style == SpectrumStyle::needle;
    const int B = settings_->bandCount();
    const size_t channels = settings_->channelMode() == ChannelMode::mono ? 1 : 2;
    const bool inputOn = settings_->inputEnabled();

    // configure runs every tick with the FFT size for the current band count, so a changed count
    // applies on the next frame.
    const std::int64_t fft = SpectrumFrame::fftSize(B);
    analyses_[0]->configure(fft);
    analyses_[1]->configure(fft);
    if (inputOn)
        analyses_[2]->configure(fft);

    // The microphone row gets the set gain without the auto-gain offset, and autoGainStep is given
    // only the output row count.
    const double gain = gainDb();
    const double autoGain = settings_->autoGain() ? autoGainDb_ : 0;
    // One row per output channel plus a final microphone row: stereo with input gives 3 rows, mono
    // without it gives 1. Needle style reduces each row to a single level.
    bands_.resize(channels + (inputOn ? 1 : 0));
    for (size_t i = 0; i < channels; ++i) {
        if (needle)
            bands_[i].assign(1, analyses_[i]->level(gain + autoGain));
        else
            analyses_[i]->bands(B, gain + autoGain, bands_[i]);
    }
    if (inputOn) {
        SpectrumFrame::Row& row = bands_.back();
        if (needle)
            row.assign(1, analyses_[2]->level(gain));
        else
            analyses_[2]->bands(B, gain, row);
        // The microphone row passes through inputRow_ after analysis and before drawing.
        inputRow_.process(row);
    }
    // With auto gain off, the stored offset goes back to 0, so turning it on again starts from 0
    // dB.
    autoGainDb_ = settings_->autoGain() ? SpectrumFrame::autoGainStep(autoGainDb_, bands_, channels) : 0;
    if (audioDebug_)
        debugLine(B);
    // peakHoldMs is turned into seconds, with NaN counting as 0; turning peak hold off clears the
    // held peaks.
    if (settings_->peakHold())
        peakHold_.update(bands_, now(), finiteOr(settings_->peakHoldMs(), 0) / 1000.0);
    else
        peakHold_.clear();
    // The popover model is fed only while the popover is shown; redraw runs either way.
    if (popoverShown())
        model_->setFrame(bands_, peakHold_.peaks());
    redraw();
}

void AudioSpectrumModule::tickWaterfall()
{
    using SpectrumFrame::Waterfall;
    const size_t channels = settings_->channelMode() == ChannelMode::mono ? 1 : 2;
    const bool inputOn = settings_->inputEnabled();
    // The waterfall uses its own fixed FFT size and band count, whatever the band-count setting
    // is.
    analyses_[0]->configure(Waterfall::fftSize);
    analyses_[1]->configure(Waterfall::fftSize);
    if (inputOn)
        analyses_[2]->configure(Waterfall::fftSize);

    const double gain = gainDb();
    const double autoGain = settings_->autoGain() ? autoGainDb_ : 0;
    waterfallFrame_.resize(channels + (inputOn ? 1 : 0));
    for (size_t i = 0; i < channels; ++i)
        analyses_[i]->bands(Waterfall::bands, gain + autoGain, waterfallFrame_[i]);
    if (inputOn) {
        analyses_[2]->bands(Waterfall::bands, gain, waterfallFrame_.back());
        inputRow_.process(waterfallFrame_.back());
    }
    autoGainDb_ = settings_->autoGain() ? SpectrumFrame::autoGainStep(autoGainDb_, waterfallFrame_, channels) : 0;
    if (!waterfall_.tick(waterfallFrame_))
        return; // paused: the last picture stays
    // image() keys the waterfall on this count, and scrolled() needs it to be exactly one above
    // the kept picture's count.
    ++waterfallScrolls_;
    // bands_ does not change in this style, so without forceRender_ the change test in redraw
    // would skip every scroll.
    forceRender_ = true;
    if (popoverShown())
        model_->setSpectro(waterfall_.histories());
    redraw();
}

void AudioSpectrumModule::sampleAudioApps()
{
    if (!makePlayingApps_)
        return;
    const double t = now();
    // At most one poll a second: ticks at 0.0, 0.5 and 1.0 s poll at 0.0 and 1.0.
    if (lastAudioAppsAt_ && t - *lastAudioAppsAt_ < 1.0)
        return;
    lastAudioAppsAt_ = t;
    if (!outputApps_) {
        outputApps_ = makePlayingApps_();
        // onUpdate holds a QPointer to the model, so rows that arrive after the model is gone are
        // dropped.
        QPointer<AudioSpectrumViewModel> model(model_);
        outputApps_->onUpdate = [model](std::vector<AudioAppRow> rows) {
            if (model)
                model->setAudioApps(std::move(rows));
        };
    }
    outputApps_->poll(t);
}

void AudioSpectrumModule::debugLine(int bandCount)
{
    // Logs on every sixth call only.
    if (++dbgFrame_ % 6 != 0)
        return;
    QStringList parts;
    for (const SpectrumFrame::Row& row : bands_) {
        if (row.empty()) {
            parts << QStringLiteral("-");
            continue;
        }
        // For each row, the index and value of the loudest band (the first one on ties); an empty
        // row prints "-".
        size_t best = 0;
        for (size_t i = 1; i < row.size(); ++i)
            if (row[i] > row[best])
                best = i;
        parts << QString::asprintf("%zu:%.2f", best, row[best]);
    }
    SystemLog::write(QStringLiteral("[ZorVat] PEAK n=%1 %2").arg(bandCount).arg(parts.join(QStringLiteral(" | "))));
}

void AudioSpectrumModule::redraw()
{
    const Rows& peaks = peakHold_.peaks();
    // Skipped unless forced or the bands or peaks differ from the last rendered copies.
    if (!forceRender_ && SpectrumFrame::unchanged(bands_, lastRendered_) && SpectrumFrame::unchanged(peaks, lastPeaks_))
        return;
    forceRender_ = false;
    // Copies are taken before render, so the next call compares against what this one drew.
    SpectrumFrame::copyRows(bands_, lastRendered_);
    SpectrumFrame::copyRows(peaks, lastPeaks_);
    ++redraws_;
    render();
}

double AudioSpectrumModule::contentWidth() const
{
    const int stored = settings_->bandCount();
    // A stored band count below 2 is laid out as one band.
    const double B = stored < 2 ? 1 : stored;
    const int rows = (settings_->channelMode() == ChannelMode::mono ? 1 : 2) + (settings_->inputEnabled() ? 1 : 0);
    double panel = 0;
    switch (settings_->style()) {
    case SpectrumStyle::bars:
    case SpectrumStyle::graph: panel = 4 * B; break;
    case SpectrumStyle::leds: panel = 5 * B; break;
    // A needle panel is 1.7 times the height left below the label, and at least 26: a 22-high bar
    // with no label gives 37.4.
    case SpectrumStyle::needle: {
        const double strip = settings_->label().isEmpty() ? 0 : GlobalSettings::shared().labelSize() + 1;
        panel = std::max((StatusBar::thickness() - strip) * 1.7, 26.0);
        break;
    }
    case SpectrumStyle::waterfall: panel = 64; break;
    }
    const double gap = rows >= 2 ? 6 : 0;
    // 32 bars in stereo with input: a panel of 128, 3 rows, a gap of 6, so 128 × 3 + 6 × 2 = 396.
    return panel * rows + gap * (rows - 1);
}

std::optional<StatusImage> AudioSpectrumModule::menubarImage(Appearance appearance)
{
    // A ratio of 0 is handed on for MenuBarImage::pixelRatio to resolve.
    return image(appearance, 0);
}

StatusImage AudioSpectrumModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    const qreal ratio = MenuBarImage::pixelRatio(devicePixelRatio);
    ImageKey key;
    // The unavailable state is keyed only on itself and the ratio, and always draws the same
    // symbol.
    key.add(hardUnavailable_).add(ratio);
    if (hardUnavailable_)
        return memo_.get(key.value(), [&] { return symbolImage(QStringLiteral("speaker.slash"), ratio); });

    const AudioSpectrumSettings& s = *settings_;
    const SpectrumStyle style = s.style();
    const int stored = s.bandCount();
    const size_t B = stored < 2 ? 1 : size_t(stored);
    // Needle draws one value per row; the other styles draw B.
    const size_t n = style == SpectrumStyle::needle ? 1 : B;
    const int rows = (s.channelMode() == ChannelMode::mono ? 1 : 2) + (s.inputEnabled() ? 1 : 0);
    const double width = contentWidth();
    const double gap = rows >= 2 ? 6 : 0;
    // Width minus the gaps, split evenly: 396 wide with 3 rows gives (396 − 12) / 3 = 128.
    const double panelWidth = (width - gap * (rows - 1)) / rows;
    const EffAppearance eff = s.effAppearance();
    std::optional<QColor> peakColor;
    if (const std::optional<QString> hex = s.peakColorHexOverride())
        peakColor = ColorHex::parse(*hex);
    // Monochrome forces the single-colour theme.
    const ColorTheme theme = eff.monochrome ? ColorTheme::single : s.colorTheme();
    const bool peakHold = s.peakHold();
    const Rows& peaks = peakHold_.peaks();
    const std::vector<Rows>& spectro = waterfall_.histories();
    const QString label = s.label();
    const double labelSize = GlobalSettings::shared().labelSize();

    // The panels follow the settings; a row the frame lacks is drawn empty.
    std::array<double, AudioSpectrumSettings::maxBandCount> values{};
    // Every call refills the one shared values array, so a Levels from an earlier call then shows
    // the newer row. Missing or short rows are zero-filled, longer ones cut to n, and n is taken
    // to be at most maxBandCount.
    const auto rowValues = [&](int r) {
        values.fill(0);
        if (size_t(r) < bands_.size())
            std::copy_n(bands_[size_t(r)].begin(), std::min(n, bands_[size_t(r)].size()), values.begin());
        return SpectrumGraph::Levels(values.data(), n);
    };
    const auto rowPeaks = [&](int r) -> std::optional<SpectrumGraph::Levels> {
        // Peaks are used only when peak hold is on and the row's peak count equals n; otherwise
        // the row is drawn without peaks.
        if (peakHold && size_t(r) < peaks.size() && peaks[size_t(r)].size() == n)
            return SpectrumGraph::Levels(peaks[size_t(r)]);
        return std::nullopt;
    };

    // Everything the picture is drawn from; an unchanged key gets the last
    // image back. The layout is all of it but the rows' levels: while it
    // holds, a new picture is the last one drawn again where a band changed.
    const SpectrumGraph::RowStyle keyStyle{style, theme, QColor(), peakColor, s.ledSteps(), s.glow(), QColor()};
    // Label, appearance and ratio go into the key, so a change to any of them yields a different
    // picture.
    MenuBarImage::addToKey(key, label, labelSize, eff, appearance, ratio);
    key.add(int(style)).add(int(theme)).add(int(n)).add(rows).add(width).add(keyStyle.ledSteps).add(keyStyle.glow);
    key.add(peakColor.has_value());
    if (peakColor)
        key.add(*peakColor);
    const double panelHeight = StatusBar::thickness() - (label.isEmpty() ? 0 : labelSize + 1);
    for (int r = 0; r < rows; ++r)
        key.add(rowPeaks(r).has_value());
    // Taken before any level goes in, so it matches between pictures that differ only in levels or
    // scroll count.
    const std::uint64_t layoutKey = key.value();
    if (style == SpectrumStyle::waterfall) {
        // The waterfall is keyed on its scroll count, not on the history contents.
        key.add(std::int64_t(waterfallScrolls_));
    } else {
        for (int r = 0; r < rows; ++r)
            SpectrumGraph::addRowToKey(key, panelHeight, rowValues(r), rowPeaks(r), keyStyle);
    }

    const auto panelRect = [&](int r, const QRectF& content) {
        // Panel r starts at left + r × (panelWidth + gap): with 128-wide panels and a 6 gap, panel
        // 2 starts 268 in.
        return QRectF(content.left() + (panelWidth + gap) * r, content.top(), panelWidth, content.height());
    };
    const auto draw = [&](QPainter& p, const QRectF& content, const QColor& fg, const QColor&, const QColor& track) {
        const SpectrumGraph::RowStyle rowStyle{style, theme, fg, peakColor, s.ledSteps(), s.glow(), track};
        for (int r = 0; r < rows; ++r) {
            const QRectF panel = panelRect(r, content);
            if (style == SpectrumStyle::waterfall) {
                const std::span<const Rows::value_type> frames =
                    size_t(r) < spectro.size() ? std::span<const Rows::value_type>(spectro[size_t(r)])
                                               : std::span<const Rows::value_type>();
                SpectrumGraph::drawWaterfall(p, panel, frames, theme, fg, track);
                continue;
            }
            SpectrumGraph::drawRow(p, panel, rowValues(r), rowPeaks(r), rowStyle);
        }
    };
    // Remembers the levels a picture was drawn from, to tell the next one's changes.
    const auto keep = [&](const StatusImage& drawn) {
        // Every picture made inside the memo goes through keep, recording its layout key, each
        // row's levels and peaks (empty for none), the scroll count and each history length for
        // the next call to build on.
        kept_.image = drawn.image;
        kept_.layoutKey = layoutKey;
        kept_.values.resize(size_t(rows));
        kept_.peaks.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const SpectrumGraph::Levels v = rowValues(r);
            kept_.values[size_t(r)].assign(v.begin(), v.end());
            if (const std::optional<SpectrumGraph::Levels> pk = rowPeaks(r))
                kept_.peaks[size_t(r)].assign(pk->begin(), pk->end());
            else
                kept_.peaks[size_t(r)].clear();
        }
        // The scroll count and history lengths let scrolled() check that the kept picture is
        // exactly one scroll back with full panels.
        kept_.scrolls = waterfallScrolls_;
        kept_.history.resize(size_t(rows));
        for (int r = 0; r < rows; ++r)
            kept_.history[size_t(r)] = size_t(r) < spectro.size() ? spectro[size_t(r)].size() : 0;
        return drawn;
    };
    // The content's place in an image as wide as the kept one, as makeLabeled lays it out.
    const auto keptContent = [&] {
        // Centred as makeLabeled does it: a kept image 400 wide with content 396 wide puts the
        // content 2 in, and below a label it starts labelSize + 1 down.
        const double W = kept_.image.deviceIndependentSize().width();
        const double band = label.isEmpty() ? 0 : labelSize + 1;
        return QRectF(std::round((W - width) / 2), band, width, StatusBar::thickness() - band);
    };
    // One scroll of histories that filled their panels before it: every
    // column moves one to the left as it is, and only the newest is drawn.
    const auto scrolled = [&]() -> std::optional<StatusImage> {
        // Builds on the kept picture only when it shares the layout and is exactly one scroll
        // back; any skipped scroll gets a full redraw.
        if (kept_.image.isNull() || kept_.layoutKey != layoutKey || kept_.scrolls + 1 != waterfallScrolls_
            || kept_.history.size() != size_t(rows) || spectro.size() < size_t(rows))
            return std::nullopt;
        // One column per unit of panel width, rounded: 64 wide gives 64 columns with a step of 1.
        const double columns = std::round(std::min(panelWidth, 1e6));
        const QRectF content = keptContent();
        // whole checks that a length lands on whole device pixels at this ratio; without that,
        // moving whole pixel columns would not match a fresh drawing, so a full redraw is made.
        const auto whole = [&](double v) { return v * ratio == std::round(v * ratio); };
        const double step = panelWidth / columns;
        if (!(columns >= 2) || ratio != std::round(ratio) || !whole(content.left()) || !whole(content.height())
            || !whole(panelWidth) || !whole(gap) || !whole(step))
            return std::nullopt;
        // Both the kept and the current histories must fill every column; otherwise a full redraw
        // is made.
        for (int r = 0; r < rows; ++r)
            if (double(kept_.history[size_t(r)]) < columns || double(spectro[size_t(r)].size()) < columns)
                return std::nullopt;
        QImage next = kept_.image;
        const qint64 base = kept_.image.cacheKey();
        // One column in device pixels: a step of 1 at ratio 2 gives a shift of 2.
        const int shift = int(std::lround(step * ratio));
        const int height = int(std::lround(content.height() * ratio)); // the panels' rows, from the top
        QRect changed;
        for (int r = 0; r < rows; ++r) {
            const QRectF panel = panelRect(r, content);
            const int x0 = int(std::lround(panel.left() * ratio)), w = int(std::lround(panel.width() * ratio));
            if (x0 < 0 || x0 + w > next.width() || w <= shift || height > next.height())
                return std::nullopt;
            for (int y = 0; y < height; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(next.scanLine(y));
                // memmove because source and destination overlap within the same scan line, whose
                // pixels are treated as QRgb values.
                std::memmove(line + x0, line + x0 + shift, size_t(w - shift) * sizeof(QRgb));
            }
            // The newest strip at the panel's right edge is redrawn through draw; if that fails,
            // the whole picture is drawn anew.
            const QRect newest(x0 + w - shift, 0, shift, next.height());
            if (!MenuBarImage::redrawLabeled(next, newest, width, label, labelSize, eff, appearance, draw))
                return std::nullopt;
            changed |= QRect(x0, 0, w, next.height());
        }
        // Carries the union of the moved panels as the changed rect, with the kept image's cache
        // key as its base.
        return StatusImage{next, eff.monochrome, changed, base};
    };

    return memo_.get(key.value(), [&] {
        if (style == SpectrumStyle::waterfall) {
            if (const std::optional<StatusImage> image = scrolled())
                return keep(*image);
        } else if (!kept_.image.isNull() && kept_.layoutKey == layoutKey && kept_.values.size() == size_t(rows)) {
            const QRectF content = keptContent();
            const SpectrumGraph::RowStyle rowStyle{style, theme, QColor(), peakColor, s.ledSteps(), s.glow(), QColor()};
            std::optional<SpectrumGraph::Span> span;
            for (int r = 0; r < rows; ++r) {
                const std::vector<double>& before = kept_.values[size_t(r)];
                const std::vector<double>& beforePeaks = kept_.peaks[size_t(r)];
                const std::optional<SpectrumGraph::Levels> peaksNow = rowPeaks(r);
                // Old peaks are compared only when peaks show now; the layout key already includes
                // which rows show peaks.
                const std::optional<SpectrumGraph::Levels> peaksThen =
                    peaksNow ? std::optional<SpectrumGraph::Levels>(beforePeaks) : std::nullopt;
                const std::optional<SpectrumGraph::Span> changed = SpectrumGraph::changedSpan(
                    panelRect(r, content), before, peaksThen, rowValues(r), peaksNow, rowStyle);
                if (!changed)
                    continue;
                if (!span)
                    span = changed;
                // The union spans rows: changes at 10–14 in row 0 and 140–150 in row 1 redraw
                // 10–150 across the full height.
                span->left = std::min(span->left, changed->left);
                span->right = std::max(span->right, changed->right);
            }
            if (!span) // nothing visible moved
                return keep({kept_.image, eff.monochrome});
            // Points become device pixels, widened outward by floor and ceil and clamped to the
            // image.
            const int x0 = std::max(0, int(std::floor(span->left * ratio)));
            const int x1 = std::min(kept_.image.width(), int(std::ceil(span->right * ratio)));
            const QRect pixels(x0, 0, std::max(0, x1 - x0), kept_.image.height());
            QImage next = kept_.image;
            const qint64 base = kept_.image.cacheKey();
            // If the partial redraw fails, control falls through to a full picture.
            if (MenuBarImage::redrawLabeled(next, pixels, width, label, labelSize, eff, appearance, draw))
                return keep({next, eff.monochrome, pixels, base});
        }
        // A full picture for every case above that could not reuse the kept image.
        return keep(MenuBarImage::makeLabeled(width, label, labelSize, eff, appearance, draw, ratio));
    });
}

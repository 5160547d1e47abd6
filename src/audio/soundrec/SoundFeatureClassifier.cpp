/*
 * Classifies a live stream by fixed rules over spectral and loudness features. analyze() downmixes
 * each buffer to mono and feeds two paths. One is a 5 ms energy envelope that finds onsets and
 * marks as impulsive those that fall away quickly. The other is a series of half-overlapping
 * Hann-windowed FFT frames, each giving its level, flatness, centroid, peak concentration, peak
 * pitch and spectral similarity to the previous frame. Once the sliding window of frames is full,
 * every framesPerResult_ frames windowFeatures() summarises it, classify() turns the summary into
 * six normalised scores, and emitWindow() reports them with the window's frame range. A gap in
 * frame positions restarts all of this state.
 */
#include "audio/soundrec/SoundFeatureClassifier.h"

#include "platform/Dsp.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrameSeconds = 0.0427; // about 2048 samples at 48 kHz
constexpr double kEnvelopeSeconds = 0.005;
constexpr double kBandLowHz = 60;
constexpr double kBandHighHz = 8000;
constexpr double kPeakLowHz = 150;
constexpr double kPeakHighHz = 5000;
constexpr float kTonalShare = 0.5f;    // a frame whose strongest tone holds this share is tonal
constexpr float kNoisyFlatness = 0.3f; // a frame this flat is noise-like
constexpr double kFloorDb = -65;       // quieter frames never count as active
constexpr double kActiveRangeDb = 30;  // active: within this of the loudest frame
constexpr double kOnsetRiseDb = 15;    // an onset rises this far above the last 20 ms
constexpr double kOnsetMinDb = -50;
constexpr double kImpulseDropDb = 15;  // an impulse falls this far within kImpulseBlocks
constexpr int kImpulseBlocks = 16;     // 80 ms
constexpr int kOnsetGapBlocks = 10;    // 50 ms between onsets

double dbOf(double power)
{
    // Power of 1e-14 or less is -140 dB; mapping it to -140 dB keeps log10 finite on digital
    // silence.
    return power > 1e-14 ? 10.0 * std::log10(power) : -140.0;
}

// 0 at or below lo, 1 at or above hi, linear between (hi < lo turns it round).
double ramp(double x, double lo, double hi)
{
    if (lo == hi)
        return x >= hi ? 1.0 : 0.0;
    // For example, ramp(0.01, 0.02, 0.006) gives t = -0.01 / -0.014 ≈ 0.714, so the output falls
    // as x rises.
    const double t = (x - lo) / (hi - lo);
    return std::clamp(t, 0.0, 1.0);
}

std::size_t nearestPowerOfTwo(double n)
{
    // Rounds in log space and clamps to 256 … 8192. At 48 kHz, 0.0427 × 48000 = 2049.6 gives 2048;
    // at 44.1 kHz, 1883 also rounds to 2^11 = 2048.
    const double p = std::round(std::log2(std::max(n, 2.0)));
    return std::size_t(1) << std::clamp(int(p), 8, 13);
}

} // namespace

SoundFeatureClassifier::SoundFeatureClassifier(const AudioFormat& format, Observer observer)
    : rate_(format.sampleRate)
    , observer_(std::move(observer))
    , fftSize_(nearestPowerOfTwo(kFrameSeconds * format.sampleRate))
    , hop_(fftSize_ / 2)
{
    // With hop 1024 at 48 kHz, that is 46.875 hops per second.
    const double hopsPerSecond = rate_ / double(hop_);
    // A window of W frames spans (W + 1) hops.
    framesPerWindow_ = std::size_t(std::max(2.0, std::round(windowSeconds * hopsPerSecond) - 1));
    framesPerResult_ = std::size_t(std::max(1.0, std::round(hopSeconds * hopsPerSecond)));
    fft_ = std::make_unique<Dsp::RealFFT>(unsigned(std::log2(double(fftSize_))));
    window_ = Dsp::hannNormalized(fftSize_);
    block_.resize(fftSize_);
    power_.resize(fftSize_ / 2);
    // 5 ms of samples, 240 at 48 kHz, and never less than one.
    envelopeBlock_ = std::max<std::size_t>(1, std::size_t(std::round(kEnvelopeSeconds * rate_)));
}

SoundFeatureClassifier::~SoundFeatureClassifier() = default;

std::unique_ptr<SoundStreamAnalyzer> SoundFeatureClassifier::make(const AudioFormat& format, Observer observer)
{
    // Accepts only float formats with channels and a rate from 4 kHz to 768 kHz. The negated
    // comparison also rejects NaN.
    if (format.channelCount <= 0 || !(format.sampleRate >= 4000) || !std::isfinite(format.sampleRate)
        || format.sampleRate > 768000 || !format.isFloat)
        return nullptr;
    return std::make_unique<SoundFeatureClassifier>(format, std::move(observer));
}

void SoundFeatureClassifier::analyze(const AudioPCMBuffer& buffer, std::int64_t framePosition)
{
    // A negative frame length is treated as an empty buffer.
    const std::size_t frames = buffer.frameLength > 0 ? std::size_t(buffer.frameLength) : 0;
    const std::size_t channels = buffer.channelData.size();
    if (frames == 0 || channels == 0)
        return;
    if (framePosition != position_) {
        // First buffer, or frames went missing: start the windows afresh there.
        pending_.clear();
        frames_.clear();
        framesSinceResult_ = 0;
        consumed_ = 0;
        envelopeDb_.clear();
        onsets_.clear();
        envelopeFill_ = 0;
        envelopeSum_ = 0;
        envelopeIndex_ = 0;
        previousMagnitude_.clear();
        // Results are placed at restartPosition_ + consumed_, so their positions stay in stream
        // frames across restarts.
        restartPosition_ = framePosition;
    }
    position_ = framePosition + std::int64_t(frames);

    mono_.assign(frames, 0.0f);
    std::size_t used = 0;
    for (const auto& channel : buffer.channelData) {
        // A channel shorter than the buffer is left out of both the sum and the divisor.
        if (channel.size() < frames)
            continue;
        for (std::size_t i = 0; i < frames; ++i)
            mono_[i] += channel[i];
        ++used;
    }
    // The channels used are averaged; a single channel passes through unchanged.
    if (used > 1)
        for (float& v : mono_)
            v /= float(used);
    pushSamples(mono_.data(), frames);
}

void SoundFeatureClassifier::pushSamples(const float* mono, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // envelopeFill_ and envelopeSum_ persist between calls, so an envelope block can span two
        // buffers.
        envelopeSum_ += double(mono[i]) * mono[i];
        if (++envelopeFill_ == envelopeBlock_) {
            pushEnvelopeBlock(envelopeSum_ / double(envelopeBlock_));
            envelopeSum_ = 0;
            envelopeFill_ = 0;
        }
    }
    pending_.insert(pending_.end(), mono, mono + count);
    std::size_t offset = 0;
    // Each frame starts hop_ after the previous one, so frames overlap by half. A tail shorter
    // than fftSize_ stays in pending_ for the next buffer, and the consumed head is erased once
    // after the loop.
    while (pending_.size() - offset >= fftSize_) {
        std::copy_n(pending_.begin() + std::ptrdiff_t(offset), fftSize_, block_.begin());
        analyseFrame();
        offset += hop_;
        // This advances after analyseFrame(), so during a frame's analysis consumed_ is that
        // frame's start relative to restartPosition_.
        consumed_ += std::int64_t(hop_);
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(offset));
}

void SoundFeatureClassifier::pushEnvelopeBlock(double power)
{
    const double db = dbOf(power);
    const std::int64_t index = envelopeIndex_++;
    // For the first 4 blocks (20 ms) an onset tracks its peak. After that, a block 15 dB below the
    // peak marks it impulsive, and reaching 16 blocks (80 ms) without such a drop settles it as
    // not impulsive.
    for (Onset& o : onsets_) {
        if (o.decided)
            continue;
        const std::int64_t age = index - o.block;
        if (age <= 4)
            o.peakDb = std::max(o.peakDb, db);
        else if (db <= o.peakDb - kImpulseDropDb)
            o.decided = o.impulsive = true;
        else if (age >= kImpulseBlocks)
            o.decided = true;
    }
    if (envelopeDb_.size() >= 4) {
        // The baseline is the quietest of the last four blocks. A block at or above -50 dB that is
        // at least 15 dB over the baseline starts an onset, if 10 blocks have passed since the
        // last one: a baseline of -70 dB with a block at -52 dB starts none.
        const double before = *std::min_element(envelopeDb_.end() - 4, envelopeDb_.end());
        const bool apart = onsets_.empty() || index - onsets_.back().block >= kOnsetGapBlocks;
        if (apart && db >= kOnsetMinDb && db >= before + kOnsetRiseDb)
            onsets_.push_back({index, db, false, false});
    }
    envelopeDb_.push_back(db);
    if (envelopeDb_.size() > 8)
        envelopeDb_.pop_front();
    // Onsets older than a window no longer count.
    const auto keep = std::int64_t(std::ceil(windowSeconds / kEnvelopeSeconds)) + kImpulseBlocks;
    while (!onsets_.empty() && index - onsets_.front().block > keep)
        onsets_.pop_front();
}

void SoundFeatureClassifier::analyseFrame()
{
    Frame frame;
    // Measured before windowing, so the level reflects the raw samples.
    frame.rms = Dsp::rms(block_.data(), fftSize_);
    Dsp::multiply(block_.data(), window_.data(), block_.data(), fftSize_);
    fft_->power(block_.data(), power_.data());

    const double binHz = rate_ / double(fftSize_);
    const std::size_t half = fftSize_ / 2;
    // At 48 kHz with 2048 points, each bin is 23.44 Hz: lo = 3, hi = 341, peakLo = 7 and peakHi =
    // 213. The two-bin margins keep peak ± 2 inside the band.
    const std::size_t lo = std::max<std::size_t>(1, std::size_t(std::ceil(kBandLowHz / binHz)));
    const std::size_t hi = std::min(half - 1, std::size_t(kBandHighHz / binHz));
    const std::size_t peakLo = std::max(lo + 2, std::size_t(std::ceil(kPeakLowHz / binHz)));
    const std::size_t peakHi = std::min(hi - 2, std::size_t(kPeakHighHz / binHz));

    double sum = 0, logSum = 0, weighted = 0;
    const double tiny = 1e-12;
    // The search starts at peakLo, so a spectrum with no bin above it reports peakLo.
    std::size_t peak = peakLo;
    magnitude_.resize(hi - lo + 1);
    for (std::size_t k = lo; k <= hi; ++k) {
        const double p = power_[k];
        sum += p;
        logSum += std::log(p + tiny);
        weighted += p * k * binHz;
        magnitude_[k - lo] = std::sqrt(float(p));
        if (k >= peakLo && k <= peakHi && p > power_[peak])
            peak = k;
    }
    const double bins = double(hi - lo + 1);
    if (sum > 0) {
        // Geometric mean over arithmetic mean: near 1 for white noise, near 0 for a pure tone.
        frame.flatness = float(std::exp(logSum / bins) / (sum / bins + tiny));
        frame.centroid = float(weighted / sum);
        double around = 0;
        // This is the share of band power within two bins either side of the strongest bin between
        // 150 and 5000 Hz.
        for (std::size_t k = peak - 2; k <= peak + 2; ++k)
            around += power_[k];
        frame.concentration = float(around / sum);
        // Gaussian interpolation of the peak: exact for a Hann-windowed sine.
        const double a = std::log(power_[peak - 1] + tiny), b = std::log(power_[peak] + tiny),
                     c = std::log(power_[peak + 1] + tiny);
        const double d = a - 2 * b + c;
        // Only a downward curve (d < 0) is interpolated, and the shift is held to half a bin.
        const double shift = d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
        // Semitones from A440: 880 Hz gives 12 and 220 Hz gives -12.
        frame.semitone = float(12.0 * std::log2((double(peak) + shift) * binHz / 440.0));
        frame.tonal = frame.concentration >= kTonalShare;
    }
    // Cosine similarity of magnitude spectra. The sizes differ only right after a restart, when
    // the previous spectrum is empty.
    if (previousMagnitude_.size() == magnitude_.size()) {
        double dot = 0, na = 0, nb = 0;
        for (std::size_t i = 0; i < magnitude_.size(); ++i) {
            dot += double(magnitude_[i]) * previousMagnitude_[i];
            na += double(magnitude_[i]) * magnitude_[i];
            nb += double(previousMagnitude_[i]) * previousMagnitude_[i];
        }
        frame.stability = na > 0 && nb > 0 ? float(dot / std::sqrt(na * nb)) : 0.0f;
        frame.hasPrevious = true;
    }
    // The swap keeps both buffers' storage for reuse by the next frame.
    previousMagnitude_.swap(magnitude_);

    frames_.push_back(frame);
    if (frames_.size() > framesPerWindow_)
        frames_.pop_front();
    ++framesSinceResult_;
    // framesSinceResult_ keeps counting while the window fills, so the first result comes as soon
    // as the window is full, and then every framesPerResult_ frames.
    if (frames_.size() == framesPerWindow_ && framesSinceResult_ >= framesPerResult_) {
        framesSinceResult_ = 0;
        emitWindow();
    }
}

SoundFeatureClassifier::Features SoundFeatureClassifier::windowFeatures() const
{
    Features f;
    double energy = 0, peakPower = 0;
    for (const Frame& fr : frames_) {
        const double p = double(fr.rms) * fr.rms;
        energy += p;
        peakPower = std::max(peakPower, p);
    }
    const double n = double(frames_.size());
    f.levelDb = dbOf(energy / n);
    f.peakFrameDb = dbOf(peakPower);
    const double floorDb = std::max(f.peakFrameDb - kActiveRangeDb, kFloorDb);
    const auto isActive = [floorDb](const Frame& fr) { return dbOf(double(fr.rms) * fr.rms) > floorDb; };

    // Pauses count within the sounding part only: a window that catches the
    // start or end of a sound is not made of pauses.
    const auto first = std::find_if(frames_.begin(), frames_.end(), isActive);
    // base() gives one past the last active frame. With no active frame, first is end and last is
    // begin, so lowEnergyFraction keeps its default.
    const auto last = std::find_if(frames_.rbegin(), frames_.rend(), isActive).base();
    if (first < last) {
        double spanRms = 0;
        for (auto it = first; it != last; ++it)
            spanRms += it->rms;
        const double meanRms = spanRms / double(last - first);
        // Counts frames below half the mean RMS across the sounding span, as pauses.
        const auto low = std::count_if(first, last, [meanRms](const Frame& fr) { return fr.rms < 0.5 * meanRms; });
        f.lowEnergyFraction = double(low) / double(last - first);
    }

    int active = 0, tonal = 0, noisy = 0, stable = 0;
    double concentration = 0, flatness = 0, stability = 0, centroid = 0, activeEnergy = 0;
    std::vector<double> slides;
    slides.reserve(frames_.size());
    bool previousActive = false, previousTonal = false;
    float previousSemitone = 0;
    for (const Frame& fr : frames_) {
        const bool sounding = isActive(fr);
        if (sounding) {
            ++active;
            // Loud frames weigh more: a clap's burst, not the room after it.
            const double p = double(fr.rms) * fr.rms;
            activeEnergy += p;
            concentration += p * fr.concentration;
            flatness += p * fr.flatness;
            // The centroid is a plain average over active frames, unlike the energy-weighted
            // concentration and flatness.
            centroid += fr.centroid;
            if (fr.flatness >= kNoisyFlatness)
                ++noisy;
            if (fr.tonal) {
                ++tonal;
                if (previousTonal) {
                    const double d = std::fabs(double(fr.semitone) - previousSemitone);
                    // Pitch steps between consecutive active tonal frames. Jumps of two semitones
                    // or more are skipped as note changes.
                    if (d < 2.0)
                        slides.push_back(d);
                }
            }
            // Similarity counts only between two consecutive active frames.
            if (fr.hasPrevious && previousActive) {
                stability += fr.stability;
                ++stable;
            }
        }
        previousActive = sounding;
        previousTonal = sounding && fr.tonal;
        previousSemitone = fr.semitone;
    }
    f.activeFraction = active / n;
    if (active > 0) {
        f.tonalFraction = double(tonal) / active;
        f.noisyFraction = double(noisy) / active;
        f.concentration = activeEnergy > 0 ? concentration / activeEnergy : 0.0;
        f.flatness = activeEnergy > 0 ? flatness / activeEnergy : 0.0;
        f.centroidHz = centroid / active;
    }
    f.stability = stable > 0 ? stability / stable : 0.0;
    if (!slides.empty()) {
        auto mid = slides.begin() + std::ptrdiff_t(slides.size() / 2);
        // The median by nth_element; with an even count it takes the upper middle value.
        std::nth_element(slides.begin(), mid, slides.end());
        f.pitchSlide = *mid;
    }
    // Impulsive onsets inside this window (the newest may still be undecided).
    const std::int64_t windowBlocks = std::int64_t(std::round(windowSeconds / kEnvelopeSeconds));
    int impulses = 0;
    for (const Onset& o : onsets_)
        if (o.impulsive && envelopeIndex_ - o.block <= windowBlocks)
            ++impulses;
    f.impulses = impulses / windowSeconds;
    return f;
}

void SoundFeatureClassifier::emitWindow()
{
    const Features features = windowFeatures();
    if (onFeatures)
        onFeatures(features);
    SoundClassificationResult result;
    // The newest frame starts at consumed_; the window's W frames span W + 1 hops.
    const auto hop = std::int64_t(hop_);
    // For example, with W = 46, hop 1024 and consumed_ = 100000: the start is restartPosition_ +
    // 100000 - 45 × 1024 = restartPosition_ + 53920, and the count is 47 × 1024 = 48128.
    result.framePosition = restartPosition_ + consumed_ - std::int64_t(framesPerWindow_ - 1) * hop;
    result.frameCount = std::int64_t(framesPerWindow_ + 1) * hop;
    result.classifications = classify(features);
    if (observer_)
        observer_(result);
}

std::vector<SoundClassification> SoundFeatureClassifier::classify(const Features& f)
{
    // Silence is 1 when the loudest frame is at or below -50 dB and 0 at or above -40 dB. Every
    // other score carries sound = 1 - silence.
    const double silence = ramp(f.peakFrameDb, -40, -50);
    const double sound = 1.0 - silence;
    const double tonal = ramp(f.tonalFraction, 0.4, 0.75) * ramp(f.concentration, 0.45, 0.7);
    // A beep holds its pitch exactly; a whistle wavers, however little.
    const double steady = ramp(f.pitchSlide, 0.02, 0.006);
    const double beep = sound * tonal * steady;
    const double whistling = sound * tonal * (1.0 - steady);
    // Claps: sharp bursts of noise that die away at once.
    const double clapping = sound * ramp(f.impulses, 0.5, 1.5) * ramp(f.flatness, 0.04, 0.08)
                            * ramp(f.tonalFraction, 0.5, 0.2);
    // Rest is the sound left over after the larger of tonal and clapping, and it is split between
    // speech and music.
    const double rest = sound * std::max(0.0, 1.0 - std::max({tonal, clapping}));
    // Speech pauses between syllables and changes its spectrum all the time;
    // music keeps sounding and holds its notes.
    const double speechLike = 0.5 * ramp(f.lowEnergyFraction, 0.04, 0.16) + 0.5 * ramp(f.stability, 0.93, 0.87);
    const double speech = rest * speechLike;
    const double music = rest * (1.0 - speechLike);

    std::vector<SoundClassification> out{{"silence", silence}, {"speech", speech},       {"music", music},
                                         {"whistling", whistling}, {"clapping", clapping}, {"beep", beep}};
    double total = 0;
    for (const auto& c : out)
        total += c.confidence;
    // Scales the scores to sum to 1: raw 0.2 and 0.6 become 0.25 and 0.75. An all-zero set stays
    // all zero.
    for (auto& c : out)
        c.confidence = total > 0 ? c.confidence / total : 0.0;
    // A stable sort keeps the listing order among ties, so all-zero scores still list silence
    // first.
    std::stable_sort(out.begin(), out.end(),
                     [](const SoundClassification& a, const SoundClassification& b) { return a.confidence > b.confidence; });
    return out;
}

/*
 * Converts the spectrum options to stored names and to captions, and loads and saves the module's
 * settings under the "audio." prefix through ModuleSettingsBase. The constructor reads each
 * setting once, with a default, into a member, and each setter writes it back. Enum settings are
 * stored as names through rawValue, and a missing or unknown name falls back to a default when
 * loaded. Counts are clamped by their getters rather than their setters, so an out-of-range number
 * can stay stored but is never handed out.
 */
#include "audio/spectrum/AudioSpectrumSettings.h"

#include "platform/UserDefaults.h"

#include <algorithm>

namespace SpectrumOptions {

QString rawValue(ChannelMode mode)
{
    return mode == ChannelMode::mono ? QStringLiteral("mono") : QStringLiteral("stereo");
}

QString rawValue(SpectrumStyle style)
{
    switch (style) {
    case SpectrumStyle::bars: return QStringLiteral("bars");
    case SpectrumStyle::leds: return QStringLiteral("leds");
    case SpectrumStyle::graph: return QStringLiteral("graph");
    case SpectrumStyle::needle: return QStringLiteral("needle");
    case SpectrumStyle::waterfall: return QStringLiteral("waterfall");
    }
    // This is reached only for a value outside the listed enumerators, which then maps to "leds".
    return QStringLiteral("leds");
}

// Searches the channelModes list by name; an empty or unknown string gives nullopt, which the
// constructor turns into stereo.
std::optional<ChannelMode> channelModeFromRaw(const QString& raw)
{
    for (ChannelMode m : channelModes)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

// Same lookup over styles; an empty or unknown string gives nullopt, which the constructor turns
// into LED.
std::optional<SpectrumStyle> styleFromRaw(const QString& raw)
{
    for (SpectrumStyle s : styles)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString caption(ChannelMode mode)
{
    return mode == ChannelMode::mono ? QStringLiteral("Mono") : QStringLiteral("Stereo");
}

QString caption(SpectrumStyle style)
{
    switch (style) {
    case SpectrumStyle::bars: return QStringLiteral("Bars");
    case SpectrumStyle::leds: return QStringLiteral("LED");
    case SpectrumStyle::graph: return QStringLiteral("Analyzer");
    case SpectrumStyle::needle: return QStringLiteral("VU");
    case SpectrumStyle::waterfall: return QStringLiteral("Waterfall");
    }
    return {};
}

} // namespace SpectrumOptions

AudioSpectrumSettings& AudioSpectrumSettings::shared()
{
    // The instance is built on first call and never deleted here, so references to it stay valid
    // for the rest of the process.
    static AudioSpectrumSettings* instance = new AudioSpectrumSettings(UserDefaults::standard());
    return *instance;
}

// A missing key gives the default shown. The enum keys load with an empty default, which finds no
// name and falls through to value_or.
AudioSpectrumSettings::AudioSpectrumSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("audio."), QString::fromLatin1(notificationName), global, parent)
    , bandCount_(loadInteger(QStringLiteral("bands"), 8))
    , channelMode_(SpectrumOptions::channelModeFromRaw(loadString(QStringLiteral("channels"), {}))
                       .value_or(ChannelMode::stereo))
    , inputEnabled_(loadBool(QStringLiteral("inputEnabled"), false))
    , style_(SpectrumOptions::styleFromRaw(loadString(QStringLiteral("style"), {})).value_or(SpectrumStyle::leds))
    , ledSteps_(loadInteger(QStringLiteral("ledSteps"), 8))
    , autoGain_(loadBool(QStringLiteral("autoGain"), true))
    , glow_(loadBool(QStringLiteral("glow"), false))
    , colorTheme_(SpectrumTheme::fromRaw(loadString(QStringLiteral("theme"), {})).value_or(ColorTheme::eighties))
    , peakHold_(loadBool(QStringLiteral("peakHold"), true))
    , peakHoldMs_(loadDouble(QStringLiteral("peakMs"), 400))
    , peakColorHexOverride_(loadOptionalString(QStringLiteral("peakColor")))
    , gainDb_(loadDouble(QStringLiteral("gain"), 0))
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

int AudioSpectrumSettings::bandCount() const
{
    // The stored value is 64-bit, so it is clamped to 0..maxBandCount before narrowing to int: a
    // stored 100 gives maxBandCount and a stored -3 gives 0.
    return int(std::clamp<qint64>(bandCount_, 0, maxBandCount));
}

int AudioSpectrumSettings::ledSteps() const
{
    // The range comes from the first and last entries of SpectrumOptions::ledSteps, and clamp
    // needs front() to be no greater than back().
    return int(std::clamp<qint64>(ledSteps_, SpectrumOptions::ledSteps.front(), SpectrumOptions::ledSteps.back()));
}

void AudioSpectrumSettings::setBandCount(qint64 value) { assign(bandCount_, value, QStringLiteral("bands")); }

void AudioSpectrumSettings::setChannelMode(ChannelMode value)
{
    channelMode_ = value;
    // Saved as the name from rawValue, for example "mono", so the stored value reads back through
    // channelModeFromRaw.
    store(QStringLiteral("channels"), SpectrumOptions::rawValue(value));
}

void AudioSpectrumSettings::setInputEnabled(bool value) { assign(inputEnabled_, value, QStringLiteral("inputEnabled")); }

void AudioSpectrumSettings::setStyle(SpectrumStyle value)
{
    style_ = value;
    store(QStringLiteral("style"), SpectrumOptions::rawValue(value));
}

void AudioSpectrumSettings::setLedSteps(qint64 value) { assign(ledSteps_, value, QStringLiteral("ledSteps")); }
void AudioSpectrumSettings::setAutoGain(bool value) { assign(autoGain_, value, QStringLiteral("autoGain")); }
void AudioSpectrumSettings::setGlow(bool value) { assign(glow_, value, QStringLiteral("glow")); }

void AudioSpectrumSettings::setColorTheme(ColorTheme value)
{
    colorTheme_ = value;
    store(QStringLiteral("theme"), SpectrumTheme::rawValue(value));
}

void AudioSpectrumSettings::setPeakHold(bool value) { assign(peakHold_, value, QStringLiteral("peakHold")); }
void AudioSpectrumSettings::setPeakHoldMs(double value) { assign(peakHoldMs_, value, QStringLiteral("peakMs")); }

void AudioSpectrumSettings::setPeakColorHexOverride(const std::optional<QString>& value)
{
    assign(peakColorHexOverride_, value, QStringLiteral("peakColor"));
}

void AudioSpectrumSettings::setGainDb(double value) { assign(gainDb_, value, QStringLiteral("gain")); }
void AudioSpectrumSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }

#pragma once
// The audio spectrum module's settings under "audio." keys, announced with
// "audioSettingsChanged": bands, channels, the microphone row, the drawing
// style and theme, gain and peak hold, the label and the appearance
// overrides. Every assignment writes its key and posts, also when unchanged.

#include "audio/spectrum/SpectrumTheme.h"
#include "settings/ModuleSettingsBase.h"

#include <QString>

#include <array>
#include <optional>

enum class ChannelMode { mono, stereo };
enum class SpectrumStyle { bars, leds, graph, needle, waterfall };

namespace SpectrumOptions {
inline constexpr std::array<ChannelMode, 2> channelModes{ChannelMode::mono, ChannelMode::stereo};
inline constexpr std::array<SpectrumStyle, 5> styles{SpectrumStyle::bars, SpectrumStyle::leds, SpectrumStyle::graph,
                                                     SpectrumStyle::needle, SpectrumStyle::waterfall};
// What the pane offers; stored values outside these ranges are read clamped.
inline constexpr std::array<int, 7> bandCounts{1, 4, 8, 12, 16, 24, 48};
inline constexpr std::array<int, 6> ledSteps{8, 10, 12, 16, 20, 24};

// Stored values ("mono", "leds", …) and back, exact matches only; and the
// pane's captions ("Mono", "LED", "Analyzer", …).
QString rawValue(ChannelMode mode);
QString rawValue(SpectrumStyle style);
std::optional<ChannelMode> channelModeFromRaw(const QString& raw);
std::optional<SpectrumStyle> styleFromRaw(const QString& raw);
QString caption(ChannelMode mode);
QString caption(SpectrumStyle style);
} // namespace SpectrumOptions

class AudioSpectrumSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "audioSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static AudioSpectrumSettings& shared();

    explicit AudioSpectrumSettings(UserDefaults& defaults, GlobalSettings* global = nullptr,
                                   QObject* parent = nullptr);

    // A stored count below 1 reads 0 (no bands), above 48 reads 48: an
    // imported or hand-edited value can neither make a tick allocate without
    // bound nor draw an image wider than the strip.
    int bandCount() const;
    ChannelMode channelMode() const { return channelMode_; }
    bool inputEnabled() const { return inputEnabled_; }
    SpectrumStyle style() const { return style_; }
    // Read within 8…24, the steps the pane offers.
    int ledSteps() const;
    bool autoGain() const { return autoGain_; }
    bool glow() const { return glow_; }
    ColorTheme colorTheme() const { return colorTheme_; }
    bool peakHold() const { return peakHold_; }
    double peakHoldMs() const { return peakHoldMs_; }
    std::optional<QString> peakColorHexOverride() const { return peakColorHexOverride_; }
    double gainDb() const { return gainDb_; }
    QString label() const { return label_; }

    // The values as stored, before clamping.
    qint64 storedBandCount() const { return bandCount_; }
    qint64 storedLedSteps() const { return ledSteps_; }

    void setBandCount(qint64 value);
    void setChannelMode(ChannelMode value);
    void setInputEnabled(bool value);
    void setStyle(SpectrumStyle value);
    void setLedSteps(qint64 value);
    void setAutoGain(bool value);
    void setGlow(bool value);
    void setColorTheme(ColorTheme value);
    void setPeakHold(bool value);
    void setPeakHoldMs(double value);
    void setPeakColorHexOverride(const std::optional<QString>& value);
    void setGainDb(double value);
    void setLabel(const QString& value);

    static constexpr int maxBandCount = 48;

private:
    qint64 bandCount_;
    ChannelMode channelMode_;
    bool inputEnabled_;
    SpectrumStyle style_;
    qint64 ledSteps_;
    bool autoGain_;
    bool glow_;
    ColorTheme colorTheme_;
    bool peakHold_;
    double peakHoldMs_;
    std::optional<QString> peakColorHexOverride_;
    double gainDb_;
    QString label_;
};

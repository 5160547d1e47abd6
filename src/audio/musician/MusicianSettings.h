#pragma once
// The musician module's settings under "musician." keys, announced with
// "musicianSettingsChanged": the job (tuner on the microphone or key detector
// on the system output), the tuner's tolerance and stability, the label and
// the appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

#include <array>
#include <optional>

enum class MusicianMode { tuner, key };

class MusicianSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "musicianSettingsChanged";
    static constexpr double defaultInTuneCents = 5.0;
    static constexpr double defaultStability = 0.5;

    // The cases in the order the pane shows them.
    static constexpr std::array<MusicianMode, 2> modes{MusicianMode::tuner, MusicianMode::key};
    // "tuner", "key".
    static QString modeString(MusicianMode mode);
    // "Tuner", "Key Detector".
    static QString modeCaption(MusicianMode mode);

    // The single instance over UserDefaults::standard(), created on first use.
    static MusicianSettings& shared();

    explicit MusicianSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    MusicianMode mode() const { return mode_; }
    void setMode(MusicianMode value);
    // Cents either side of a note that count as in tune.
    double inTuneCents() const { return inTuneCents_; }
    void setInTuneCents(double value);
    // 0 (most responsive) … 1 (steadiest); stored unclamped, the module clamps.
    double stability() const { return stability_; }
    void setStability(double value);
    QString label() const { return label_; }
    void setLabel(const QString& value);

private:
    MusicianMode mode_;
    double inTuneCents_;
    double stability_;
    QString label_;
};

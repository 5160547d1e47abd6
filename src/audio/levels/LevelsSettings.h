#pragma once
// The levels module's settings under "levels." keys, announced with
// "levelsSettingsChanged": the mode (loudness of the system output or room
// level from the microphone), the room level's calibration offset, whether
// the number is drawn, the label and the appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

#include <array>
#include <optional>

enum class LevelsMode { lufs, spl };

class LevelsSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "levelsSettingsChanged";
    static constexpr double defaultOffsetDb = 100.0;

    // The cases in the order the pane shows them.
    static constexpr std::array<LevelsMode, 2> modes{LevelsMode::lufs, LevelsMode::spl};
    // "lufs", "spl"; a mode from exactly one of those.
    static QString modeString(LevelsMode mode);
    static std::optional<LevelsMode> modeFromString(const QString& text);
    // "Loudness (LUFS)", "Room Level (SPL)".
    static QString modeCaption(LevelsMode mode);

    // The single instance over UserDefaults::standard(), created on first use.
    static LevelsSettings& shared();

    explicit LevelsSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    LevelsMode mode() const { return mode_; }
    void setMode(LevelsMode value);
    // No range of its own: only the pane's slider keeps it within 70…130.
    double splOffsetDb() const { return splOffsetDb_; }
    void setSplOffsetDb(double value);
    bool showValue() const { return showValue_; }
    void setShowValue(bool value);
    QString label() const { return label_; }
    void setLabel(const QString& value);

private:
    LevelsMode mode_;
    double splOffsetDb_;
    bool showValue_;
    QString label_;
};

#pragma once
// The hum finder's settings under "hum." keys, announced with
// "humSettingsChanged": how prominent a spectral peak must be to count as a
// hum, the level of the matching tone and masking noise, the label and the
// appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

class HumSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "humSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static HumSettings& shared();

    explicit HumSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    // A peak counts as a hum when its power is at least this many times the
    // band's mean power. Not limited here (the pane keeps it within 2…15).
    double minProminence() const { return minProminence_; }
    // 0…1 as the user set it (the popover keeps it there; a stored value is taken as is).
    double antiLevel() const { return antiLevel_; }
    QString label() const { return label_; }

    void setMinProminence(double value);
    void setAntiLevel(double value);
    void setLabel(const QString& value);

private:
    double minProminence_;
    double antiLevel_;
    QString label_;
};

#pragma once
// The graphics module's settings under "gpu." keys, announced with
// "gpuSettingsChanged": the label and the appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

class GPUSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "gpuSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static GPUSettings& shared();

    explicit GPUSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& value);

private:
    QString label_;
};

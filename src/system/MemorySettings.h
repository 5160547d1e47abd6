#pragma once
// The memory module's settings under "mem." keys, announced with
// "memorySettingsChanged": the label and the appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

class MemorySettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "memorySettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static MemorySettings& shared();

    explicit MemorySettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& value);

private:
    QString label_;
};

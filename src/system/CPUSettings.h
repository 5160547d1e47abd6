#pragma once
// The processor module's settings under "cpu." keys, announced with
// "cpuSettingsChanged": which parts the image shows, the core split, the
// label, the efficiency-core colour and the appearance overrides.

#include "settings/ModuleSettingsBase.h"

#include <QString>

#include <optional>

class CPUSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "cpuSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static CPUSettings& shared();

    explicit CPUSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    bool showSingleBar() const { return showSingleBar_; }
    bool showPerCoreBars() const { return showPerCoreBars_; }
    bool showGraph() const { return showGraph_; }
    bool splitCores() const { return splitCores_; }
    QString label() const { return label_; }
    std::optional<QString> ecoreColorHexOverride() const { return ecoreColorHexOverride_; }

    void setShowSingleBar(bool value);
    void setShowPerCoreBars(bool value);
    void setShowGraph(bool value);
    void setSplitCores(bool value);
    void setLabel(const QString& value);
    void setEcoreColorHexOverride(const std::optional<QString>& value);

    // The five overrides and, unlike other modules, the efficiency colour too.
    void revertAppearanceToGlobal() override;

private:
    bool showSingleBar_;
    bool showPerCoreBars_;
    bool showGraph_;
    bool splitCores_;
    QString label_;
    std::optional<QString> ecoreColorHexOverride_;
};

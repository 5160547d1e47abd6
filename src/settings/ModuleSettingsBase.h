#pragma once
// Base of every module settings object with appearance overrides (all but the
// combined item's). It holds the five overrides under prefix + "fg", "bg",
// "text", "mono", "interval", loads them, and writes them back once at
// creation so a stored override of the wrong type disappears. A module adds
// only its own fields:
//
//   class CPUSettings : public ModuleSettingsBase {
//       Q_OBJECT
//   public:
//       static inline const char* const notificationName = "cpuSettingsChanged";
//       static CPUSettings& shared() {          // once-only, thread-safe
//           static CPUSettings* s = new CPUSettings(UserDefaults::standard());
//           return *s;
//       }
//       explicit CPUSettings(UserDefaults& d, GlobalSettings* global = nullptr)
//           : ModuleSettingsBase(d, "cpu.", notificationName, global)
//           , label_(loadString("label", "CPU"))
//           , ecoreHex_(loadOptionalString("ecore"))
//       {
//           writeBack("ecore", ecoreHex_);       // its own optional colour, if any
//       }
//       QString label() const { return label_; }
//       void setLabel(const QString& v) { assign(label_, v, "label"); }
//   private:
//       QString label_;
//       std::optional<QString> ecoreHex_;
//   };
//
// Every setter writes its key (an absent optional removes it), posts the
// notification on NotificationCenter::defaultCenter() and emits changed().
// Tests construct with their own UserDefaults (and GlobalSettings); without a
// GlobalSettings the overrides fall back to GlobalSettings::shared().

#include "settings/OverridableAppearance.h"
#include "settings/SettingsObject.h"

class GlobalSettings;

class ModuleSettingsBase : public SettingsObject, public OverridableAppearance {
    Q_OBJECT
public:
    ModuleSettingsBase(UserDefaults& defaults, const QString& prefix, const QString& notificationName,
                       GlobalSettings* global = nullptr, QObject* parent = nullptr);

    std::optional<QString> foregroundHexOverride() const override { return foregroundHexOverride_; }
    void setForegroundHexOverride(const std::optional<QString>& value) override;
    std::optional<QString> backgroundHexOverride() const override { return backgroundHexOverride_; }
    void setBackgroundHexOverride(const std::optional<QString>& value) override;
    std::optional<QString> textHexOverride() const override { return textHexOverride_; }
    void setTextHexOverride(const std::optional<QString>& value) override;
    std::optional<bool> monochromeOverride() const override { return monochromeOverride_; }
    void setMonochromeOverride(const std::optional<bool>& value) override;
    std::optional<double> intervalOverride() const override { return intervalOverride_; }
    void setIntervalOverride(const std::optional<double>& value) override;

protected:
    const GlobalSettings& globalSettings() const override;

    // Writes an optional setting back as loaded (or removes its key), with
    // its notification: the end of creation for a module's own optional colours.
    template <class T>
    void writeBack(const QString& name, const std::optional<T>& loaded)
    {
        storeOptional(name, loaded);
    }

private:
    GlobalSettings* global_;
    std::optional<QString> foregroundHexOverride_;
    std::optional<QString> backgroundHexOverride_;
    std::optional<QString> textHexOverride_;
    std::optional<bool> monochromeOverride_;
    std::optional<double> intervalOverride_;
};

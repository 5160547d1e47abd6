#pragma once
// The network module's settings under "net." keys, announced with
// "networkSettingsChanged": the graph's layout, style and upload colour, the
// interfaces counted, the numbers switch, the label and the appearance
// overrides. knownInterfaces is run-time state: the interfaces the running
// module finds active, offered by the pane for the custom selection; it is
// never stored and posts no notice.

#include "network/NetworkModes.h"
#include "settings/ModuleSettingsBase.h"

#include <QSet>
#include <QString>
#include <QStringList>

class NetworkSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "networkSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static NetworkSettings& shared();

    explicit NetworkSettings(UserDefaults& defaults, GlobalSettings* global = nullptr, QObject* parent = nullptr);

    DisplayMode displayMode() const { return displayMode_; }
    DisplayStyle displayStyle() const { return displayStyle_; }
    QString upColorHex() const { return upColorHex_; }
    InterfaceMode interfaceMode() const { return interfaceMode_; }
    const QSet<QString>& selectedInterfaces() const { return selectedInterfaces_; }
    bool showNumbers() const { return showNumbers_; }
    QString label() const { return label_; }
    const QStringList& knownInterfaces() const { return knownInterfaces_; }

    // Every assignment writes its key and posts the notice, also when unchanged.
    void setDisplayMode(DisplayMode value);
    void setDisplayStyle(DisplayStyle value);
    void setUpColorHex(const QString& value);   // key "net.upColor"
    void setInterfaceMode(InterfaceMode value);
    void setSelectedInterfaces(const QSet<QString>& value);
    void setShowNumbers(bool value);
    void setLabel(const QString& value);
    // Redraws observers only (knownInterfacesChanged); nothing is stored.
    void setKnownInterfaces(const QStringList& value);

    // The upload colour: upColorHex, or the system blue when it does not parse.
    DynamicColor upColor() const;

signals:
    void knownInterfacesChanged();

private:
    DisplayMode displayMode_;
    DisplayStyle displayStyle_;
    QString upColorHex_;
    InterfaceMode interfaceMode_;
    QSet<QString> selectedInterfaces_;
    bool showNumbers_;
    QString label_;
    QStringList knownInterfaces_;
};

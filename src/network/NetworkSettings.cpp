/*
 * Loads the network module's settings from the defaults store once, in the constructor, each with
 * a fallback, and writes each back on assignment through the base class's store or assign helpers.
 * Mode names are parsed with NetworkModes, so an unknown stored name falls back to stacked, to
 * line, or to the interface-mode chain below. Known interfaces are kept in memory only and
 * announced with their own signal. shared() creates one instance on first call and never deletes
 * it.
 */
#include "network/NetworkSettings.h"

#include "platform/UserDefaults.h"
#include "settings/ColorHex.h"

#include <QVariantList>

namespace {

InterfaceMode loadInterfaceMode(UserDefaults& d)
{
    // Reads the full key straight from the store rather than through the prefixed loaders. A
    // stored name that does not parse falls through to the older switch. For example, no mode with
    // net.includeAll set to false gives custom, and with neither key present the mode is
    // automatic.
    if (const auto text = d.string(QStringLiteral("net.interfaceMode")))
        if (const auto mode = NetworkModes::interfaceMode(*text))
            return *mode;
    // Before the mode existed, one switch chose between all and a selection.
    if (const auto includeAll = d.boolObject(QStringLiteral("net.includeAll")))
        return *includeAll ? InterfaceMode::all : InterfaceMode::custom;
    return InterfaceMode::automatic;
}

} // namespace

NetworkSettings& NetworkSettings::shared()
{
    static NetworkSettings* instance = new NetworkSettings(UserDefaults::standard());
    return *instance;
}

NetworkSettings::NetworkSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("net."), QString::fromLatin1(notificationName), global, parent)
    , displayMode_(NetworkModes::displayMode(loadString(QStringLiteral("displayMode"), QString()))
                       .value_or(DisplayMode::stacked))
    , displayStyle_(NetworkModes::displayStyle(loadString(QStringLiteral("displayStyle"), QString()))
                        .value_or(DisplayStyle::line))
    , upColorHex_(loadString(QStringLiteral("upColor"), ColorHex::write(DynamicColor::system(SystemColorName::Blue))))
    , interfaceMode_(loadInterfaceMode(defaults))
    , showNumbers_(loadBool(QStringLiteral("showNumbers"), true))
    , label_(loadString(QStringLiteral("label"), QString()))
{
    // The stored list becomes a set, so duplicates collapse and order is lost.
    const QStringList names = loadStringList(QStringLiteral("selectedInterfaces"), {});
    selectedInterfaces_ = QSet<QString>(names.begin(), names.end());
}

void NetworkSettings::setDisplayMode(DisplayMode value)
{
    displayMode_ = value;
    store(QStringLiteral("displayMode"), NetworkModes::name(value));
}

void NetworkSettings::setDisplayStyle(DisplayStyle value)
{
    displayStyle_ = value;
    store(QStringLiteral("displayStyle"), NetworkModes::name(value));
}

void NetworkSettings::setUpColorHex(const QString& value) { assign(upColorHex_, value, QStringLiteral("upColor")); }

void NetworkSettings::setInterfaceMode(InterfaceMode value)
{
    interfaceMode_ = value;
    store(QStringLiteral("interfaceMode"), NetworkModes::name(value));
}

void NetworkSettings::setSelectedInterfaces(const QSet<QString>& value)
{
    selectedInterfaces_ = value;
    // A set's iteration order is unspecified, so the stored list's order can differ between two
    // writes of the same selection.
    QVariantList list;
    list.reserve(value.size());
    for (const QString& name : value)
        list.push_back(name);
    store(QStringLiteral("selectedInterfaces"), list);
}

void NetworkSettings::setShowNumbers(bool value) { assign(showNumbers_, value, QStringLiteral("showNumbers")); }
void NetworkSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }

void NetworkSettings::setKnownInterfaces(const QStringList& value)
{
    knownInterfaces_ = value;
    emit knownInterfacesChanged();
}

DynamicColor NetworkSettings::upColor() const
{
    if (const auto c = ColorHex::parse(upColorHex_))
        return *c;
    return DynamicColor::system(SystemColorName::Blue);
}

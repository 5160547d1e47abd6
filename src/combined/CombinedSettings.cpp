/*
 * Keeps the combined item's module order, enabled set and spacing, checked against the fixed
 * catalog when loaded and written back whole on each change. The constructor reads the stored
 * lists and spacing and reconciles them. Each setter replaces one field, then persist stores all
 * three keys and notifies listeners. shared() creates one instance over the standard defaults
 * under a mutex, and resetSharedForTesting deletes it so the next shared() reloads.
 */
#include "combined/CombinedSettings.h"

#include "platform/UserDefaults.h"

#include <QVariantList>

#include <mutex>

namespace {

// A function-local static, so the mutex exists on first use whatever the static initialization
// order.
std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}
// Returns a reference to the pointer so shared() and resetSharedForTesting can both replace it;
// the heap instance is only freed by resetSharedForTesting.
CombinedSettings*& sharedInstance()
{
    static CombinedSettings* instance = nullptr;
    return instance;
}

// The catalog ids in catalog order; the constructor uses them both to filter stored ids and to
// append the ones the stored order lacks.
QStringList catalogIds()
{
    QStringList ids;
    for (const CombinedSettings::Entry& e : CombinedSettings::available())
        ids << e.id;
    return ids;
}

} // namespace

CombinedSettings& CombinedSettings::shared()
{
    std::lock_guard lock(sharedMutex());
    CombinedSettings*& instance = sharedInstance();
    if (!instance)
        instance = new CombinedSettings(UserDefaults::standard());
    return *instance;
}

void CombinedSettings::resetSharedForTesting()
{
    std::lock_guard lock(sharedMutex());
    CombinedSettings*& instance = sharedInstance();
    // Deleting a null pointer does nothing, so a reset before any shared() call is harmless.
    delete instance;
    instance = nullptr;
}

const std::vector<CombinedSettings::Entry>& CombinedSettings::available()
{
    static const std::vector<Entry> entries{
        {QStringLiteral("network"), QStringLiteral("Network Graph")},
        {QStringLiteral("cpu"), QStringLiteral("CPU Graph")},
        {QStringLiteral("gpu"), QStringLiteral("GPU Bar")},
        {QStringLiteral("memory"), QStringLiteral("Memory Bar")},
        {QStringLiteral("audio"), QStringLiteral("Audio Spectrum")},
        {QStringLiteral("levels"), QStringLiteral("Levels")},
        {QStringLiteral("musician"), QStringLiteral("Musician")},
        {QStringLiteral("hum"), QStringLiteral("Hum Hunter")},
    };
    return entries;
}

// A linear search; an id outside the catalog comes back unchanged, e.g. title("disk") returns
// "disk".
QString CombinedSettings::title(const QString& id)
{
    for (const Entry& e : available())
        if (e.id == id)
            return e.title;
    return id;
}

CombinedSettings::CombinedSettings(UserDefaults& defaults, QObject* parent)
    : SettingsObject(defaults, QStringLiteral("combined."), QString::fromLatin1(notificationName), parent)
{
    const QStringList catalog = catalogIds();

    // Unknown ids are dropped, catalog ids the list lacks join at the end.
    // A repeated id is kept once: two segments of one id would share a cache
    // entry and only the first could ever be clicked.
    const QStringList storedOrder = loadStringList(QStringLiteral("order"), catalog);
    // Example: a stored ["cpu","foo","cpu","gpu"] keeps cpu and gpu; the loop below then appends
    // network, memory, audio, levels, musician and hum in catalog order.
    for (const QString& id : storedOrder)
        if (catalog.contains(id) && !order_.contains(id))
            order_ << id;
    for (const QString& id : catalog)
        if (!order_.contains(id))
            order_ << id;

    const QStringList storedEnabled = loadStringList(QStringLiteral("enabled"), catalog);
    // Only filtered against the catalog; repeats collapse in the set. Nothing is written back
    // here, so the stored keys keep their old form until a setter runs.
    for (const QString& id : storedEnabled)
        if (catalog.contains(id))
            enabled_.insert(id);

    // The spacing is taken as stored, so it may be negative or non-finite; the view copes with
    // both.
    spacing_ = loadDouble(QStringLiteral("spacing"), defaultSpacing);
}

QStringList CombinedSettings::orderedEnabledIDs() const
{
    QStringList ids;
    for (const QString& id : order_)
        if (enabled_.contains(id))
            ids << id;
    return ids;
}

void CombinedSettings::setOrder(const QStringList& value)
{
    // Stored as given, without the constructor's filtering: unknown or repeated ids stay until the
    // next load.
    order_ = value;
    persist();
}

void CombinedSettings::setEnabled(const QSet<QString>& value)
{
    enabled_ = value;
    persist();
}

void CombinedSettings::setSpacing(double value)
{
    spacing_ = value;
    persist();
}

void CombinedSettings::persist()
{
    QVariantList order;
    for (const QString& id : order_)
        order << id;
    // The set has no order of its own; catalog order first keeps the file stable.
    QVariantList enabled;
    // Example: enabled {hum, cpu, zz} is written as ["cpu","hum","zz"]. Catalog ids come first in
    // catalog order, then the others sorted; the contains check skips ids already written.
    for (const Entry& e : available())
        if (enabled_.contains(e.id))
            enabled << e.id;
    QStringList rest(enabled_.begin(), enabled_.end());
    rest.sort();
    for (const QString& id : rest)
        if (!enabled.contains(id))
            enabled << id;
    defaults().set(key(QStringLiteral("order")), order);
    defaults().set(key(QStringLiteral("enabled")), enabled);
    defaults().set(key(QStringLiteral("spacing")), spacing_);
    notify();
}

#pragma once
// The combined item's settings under "combined." keys, announced with
// "combinedSettingsChanged": which catalog modules it draws, in which order,
// and the gap between them. Every write stores all three keys.

#include "settings/SettingsObject.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class CombinedSettings : public SettingsObject {
    Q_OBJECT
public:
    static inline const char* const notificationName = "combinedSettingsChanged";
    static constexpr double defaultSpacing = 6.0;

    struct Entry {
        QString id;
        QString title;
    };

    // The single instance over UserDefaults::standard(), created on first use.
    static CombinedSettings& shared();
    // Drops the shared instance so the next shared() reloads (tests only).
    static void resetSharedForTesting();

    // Reads and reconciles the stored values; writes nothing.
    explicit CombinedSettings(UserDefaults& defaults, QObject* parent = nullptr);

    // The catalog's ids and titles, in catalog order.
    static const std::vector<Entry>& available();
    // The catalog title of id, or id itself when the catalog lacks it.
    static QString title(const QString& id);

    QStringList order() const { return order_; }
    QSet<QString> enabled() const { return enabled_; }
    double spacing() const { return spacing_; }
    // The ids of order that are enabled, in order.
    QStringList orderedEnabledIDs() const;

    void setOrder(const QStringList& value);
    void setEnabled(const QSet<QString>& value);
    void setSpacing(double value);

private:
    void persist();

    QStringList order_;
    QSet<QString> enabled_;
    double spacing_ = defaultSpacing;
};

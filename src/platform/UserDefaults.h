#pragma once
// The application's preferences domain: one typed dictionary stored as an XML
// property list at $XDG_CONFIG_HOME/zorvat/org.zorvat.ZorVat.plist.
//
// Values are QVariants of exactly these types, matching the property-list types:
//   bool, qint64 (integer), double (real), QString, QByteArray (data),
//   QDateTime (date, UTC), QVariantList (array), QVariantMap (dictionary).
// Every change is written through: at the end of the current event-loop turn
// the domain is serialised (many changes in one turn cost one write) and handed
// to this instance's writer thread, which writes it to a temporary file, fsyncs
// it and renames it over the old one, so the fsync never stalls the event loop.
// A snapshot still waiting when a newer one arrives is dropped, never written
// after it. flush() waits until everything handed over is on disk.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The standard domain of this process, loaded on first use from the path above.
    static UserDefaults& standard();
    // Forgets the standard domain so the next standard() reloads from the
    // current XDG_CONFIG_HOME. For tests only.
    static void resetStandardForTesting();
    // When the standard domain's file lies inside folder (a test's temporary
    // home about to be removed): writes what is pending, then nothing more,
    // so no later write makes the folder again. For tests only.
    static void retireStandardUnderForTesting(const QString& folder);

    // A domain backed by the given file (tests and tools).
    explicit UserDefaults(const QString& path, QObject* parent = nullptr);
    ~UserDefaults() override;

    static QString standardPath();
    QString path() const { return path_; }

    // The raw value, or an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;

    // Foundation's coercions:
    // string(): strings, and numbers written as text; otherwise nothing.
    std::optional<QString> string(const QString& key) const;
    // boolValue(): booleans, non-zero numbers, and "YES"/"true"/"1" (any case); otherwise false.
    bool boolValue(const QString& key) const;
    // An object lookup that must be a boolean: plist booleans only.
    std::optional<bool> boolObject(const QString& key) const;
    // An object lookup that must convert to a double: integers and reals only.
    std::optional<double> doubleObject(const QString& key) const;
    // integer(): integers, reals (truncated), booleans, numeric strings; otherwise 0.
    qint64 integer(const QString& key) const;
    // doubleValue(): integers, reals, booleans, numeric strings; otherwise 0.
    double doubleValue(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // Stores value (normalised to the types above; an invalid QVariant removes the key).
    void set(const QString& key, const QVariant& value);
    void removeObject(const QString& key);

    // The whole domain, for export and import.
    QVariantMap persistentDomain() const;
    void setPersistentDomain(const QVariantMap& domain);

    // Writes pending changes and waits until everything handed to the writer
    // is on disk. Returns false when the last write failed (a failed write is
    // retried by the next change or flush), and while writes are suspended.
    bool flush();
    // After this call nothing is written any more (the old instance during a
    // relaunch): a queued write is dropped, one in progress has finished.
    void suspendWrites();

    // Where an unreadable file found at load was moved, if any.
    QString quarantinedPath() const { return quarantined_; }
    // Why nothing of this session will be saved, when the file found at load
    // could be neither read nor moved aside (it stays as it is, never written
    // over): a clause that follows the file's path, e.g. "can’t be read
    // (Permission denied)". Nothing otherwise.
    std::optional<QString> unsavedReason() const { return unsavedReason_; }

    // How many times the file has been written by this instance (tests, benchmarks).
    quint64 writeCount() const;

    // Called on the writer thread with the bytes of each write just before the
    // file is written, so tests can hold or slow a write. Tests only; an empty
    // function removes it.
    static void setBeforeWriteHookForTesting(std::function<void(const QByteArray&)> hook);

signals:
    void changed(const QString& key);
    // A write failed after the last one succeeded (or as the first): why, as
    // a clause that follows the file's path, e.g. "can’t be written (No space
    // left on device)". The changes stay in memory and the next change or
    // flush tries again. Delivered on this object's thread.
    void saveFailed(const QString& reason);

private:
    void load();
    void scheduleSave();
    void saveIfPending();
    // Serialises the domain if it changed (or force) and hands it to the writer.
    void handOver(bool force);
    // Moves an unusable file aside; why it is unusable, for the user, in `problem`.
    void quarantine(const QString& reason, const QString& problem);

    struct Writer;

    QString path_;
    QVariantMap values_;
    QString quarantined_;
    std::optional<QString> unsavedReason_;
    bool savePending_ = false;
    bool writesSuspended_ = false;
    bool dirty_ = false;
    // Numbers snapshots so one taken earlier never replaces a later one.
    quint64 snapshotSerial_ = 0;
    // Guards values_ and the flags above so readers on other threads see a
    // consistent domain. Taken before the writer's own lock, never after.
    mutable std::mutex mutex_;
    std::unique_ptr<Writer> writer_;
};

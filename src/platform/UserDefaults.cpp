#include "platform/UserDefaults.h"

#include "platform/PlistFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}
UserDefaults*& standardInstance()
{
    static UserDefaults* instance = nullptr;
    return instance;
}

qint64 truncatedToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Moves from to to without ever replacing an existing to.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link refuses an existing target too.
    if (::link(f.constData(), t.constData()) != 0)
        return false;
    ::unlink(f.constData());
    return true;
}

// Never destroyed: a writer thread may still look at them while the process exits.
std::mutex& hookMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const QByteArray&)>& beforeWriteHook()
{
    static auto* hook = new std::function<void(const QByteArray&)>;
    return *hook;
}

} // namespace

// One thread per instance, started by the first write, that does the slow part
// of a save (temporary file, fsync, rename) off the event loop. It holds at
// most one waiting snapshot: the newest.
struct UserDefaults::Writer {
    explicit Writer(const QString& p)
        : path(p)
    {
    }

    // Queues xml unless writes are suspended or a later snapshot was queued already.
    void submit(QByteArray xml, quint64 serial)
    {
        std::lock_guard lock(mutex);
        if (suspended || serial <= lastSerial)
            return;
        lastSerial = serial;
        pending = std::move(xml); // an older waiting snapshot is dropped here
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        wake.notify_one();
    }

    // Waits until nothing is queued or being written; whether the last write succeeded.
    bool waitIdle()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !writing && !pending; });
        return lastOk;
    }

    bool lastWriteFailed()
    {
        std::lock_guard lock(mutex);
        return !lastOk;
    }

    // Drops the queued snapshot and waits for a write in progress to finish.
    void suspend()
    {
        std::unique_lock lock(mutex);
        suspended = true;
        pending.reset();
        idle.wait(lock, [this] { return !writing; });
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "zv-defaults");
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || pending; });
            if (!pending)
                return;
            const QByteArray xml = std::move(*pending);
            pending.reset();
            writing = true;
            lock.unlock();
            std::function<void(const QByteArray&)> hook;
            {
                std::lock_guard hookLock(hookMutex());
                hook = beforeWriteHook();
            }
            if (hook)
                hook(xml);
            int error = EIO; // an empty snapshot did not serialise
            const bool ok = !xml.isEmpty() && PlistFile::writeAtomically(path, xml, &error);
            if (ok)
                writeCount.fetch_add(1, std::memory_order_relaxed);
            lock.lock();
            writing = false;
            const bool newlyFailed = !ok && lastOk;
            lastOk = ok;
            idle.notify_all();
            if (newlyFailed && failed)
                failed(error);
        }
    }

    const QString path;
    // Called on this thread, under the lock, when a write fails after one
    // that did not (or after none).
    std::function<void(int error)> failed;
    std::mutex mutex;
    std::condition_variable wake; // the thread waits for a snapshot
    std::condition_variable idle; // flush and suspend wait for the thread
    std::thread thread;
    std::optional<QByteArray> pending;
    quint64 lastSerial = 0;
    bool writing = false;
    bool lastOk = true;
    bool suspended = false;
    bool stopping = false;
    std::atomic<quint64> writeCount{0};
};

void UserDefaults::setBeforeWriteHookForTesting(std::function<void(const QByteArray&)> hook)
{
    std::lock_guard lock(hookMutex());
    beforeWriteHook() = std::move(hook);
}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(standardMutex());
    UserDefaults*& instance = standardInstance();
    if (!instance) {
        instance = new UserDefaults(standardPath());
        // Pending changes reach the disk before the process ends.
        if (auto* app = QCoreApplication::instance()) {
            instance->moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance, [instance] { instance->flush(); });
        }
    }
    return *instance;
}

void UserDefaults::resetStandardForTesting()
{
    std::lock_guard lock(standardMutex());
    UserDefaults*& instance = standardInstance();
    delete instance; // flushes
    instance = nullptr;
}

void UserDefaults::retireStandardUnderForTesting(const QString& folder)
{
    std::lock_guard lock(standardMutex());
    UserDefaults* instance = standardInstance();
    const QString inside = QDir(folder).absolutePath() + QLatin1Char('/');
    if (!instance || !QFileInfo(instance->path()).absoluteFilePath().startsWith(inside))
        return;
    instance->flush();
    instance->suspendWrites();
}

UserDefaults::UserDefaults(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
    , writer_(std::make_unique<Writer>(path))
{
    // Handed to this object's thread; the writer stops before this object goes.
    writer_->failed = [this](int error) {
        QMetaObject::invokeMethod(
            this, [this, error] { emit saveFailed(QStringLiteral("can’t be written (%1)").arg(errorText(error))); },
            Qt::QueuedConnection);
    };
    load();
}

UserDefaults::~UserDefaults()
{
    flush();
    writer_->stop();
}

quint64 UserDefaults::writeCount() const
{
    return writer_->writeCount.load(std::memory_order_relaxed);
}

QString UserDefaults::standardPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/zorvat/org.zorvat.ZorVat.plist");
}

void UserDefaults::load()
{
    const PlistFile::FileRead file = PlistFile::readRegularFile(path_);
    switch (file.status) {
    case PlistFile::FileRead::missing:
        return;
    case PlistFile::FileRead::unreadable:
        // Unreadable for the moment (permissions): start empty, and write
        // nothing, so the file is never replaced by a domain that lacks it.
        writesSuspended_ = true;
        unsavedReason_ = QStringLiteral("can’t be read (%1)").arg(errorText(file.error));
        return;
    case PlistFile::FileRead::notRegular:
        // A FIFO or device would block or never end; neither is a settings file.
        quarantine(QStringLiteral("unreadable"), QStringLiteral("isn’t a regular file"));
        return;
    case PlistFile::FileRead::tooLarge:
        quarantine(QStringLiteral("unreadable"), QStringLiteral("is too large to be a settings file"));
        return;
    case PlistFile::FileRead::ok:
        break;
    }
    const std::optional<QVariant> root = PlistFile::parse(file.bytes);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        values_ = root->toMap();
        return;
    }
    quarantine(QStringLiteral("unreadable"), QStringLiteral("isn’t a property list"));
}

void UserDefaults::quarantine(const QString& reason, const QString& problem)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString candidate = path_ + QLatin1Char('.') + reason + QLatin1Char('-') + stamp;
        if (attempt > 0)
            candidate += QLatin1Char('-') + QString::number(attempt);
        if (renameNoReplace(path_, candidate)) {
            quarantined_ = candidate;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    // It could not be moved aside: keep it in place and never write over it.
    const int error = errno;
    writesSuspended_ = true;
    unsavedReason_ = QStringLiteral("%1 and can’t be moved aside (%2)").arg(problem, errorText(error));
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        // Booleans are numbers to Foundation.
        return QString(v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString();
        return s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    default:
        return false;
    }
}

std::optional<bool> UserDefaults::boolObject(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleObject(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Double)
        return v.toDouble();
    if (v.typeId() == QMetaType::LongLong)
        return static_cast<double>(v.toLongLong());
    return std::nullopt;
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return truncatedToInt64(v.toDouble());
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        return ok ? truncatedToInt64(d) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    const std::optional<QVariant> norm = PlistFile::normalised(value);
    if (!norm) {
        qWarning("UserDefaults: a value of type %s cannot be stored under %s", value.typeName(),
                 qPrintable(key));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        values_.insert(key, *norm);
    }
    scheduleSave();
    emit changed(key);
}

void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        if (values_.remove(key) == 0)
            return;
    }
    scheduleSave();
    emit changed(key);
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

void UserDefaults::setPersistentDomain(const QVariantMap& domain)
{
    QVariantMap normalisedDomain;
    for (auto it = domain.cbegin(); it != domain.cend(); ++it)
        if (auto n = PlistFile::normalised(it.value()))
            normalisedDomain.insert(it.key(), *n);
    QStringList touched;
    {
        std::lock_guard lock(mutex_);
        touched = values_.keys();
        for (auto it = normalisedDomain.cbegin(); it != normalisedDomain.cend(); ++it)
            if (!values_.contains(it.key()))
                touched.append(it.key());
        values_ = normalisedDomain;
    }
    scheduleSave();
    for (const QString& key : std::as_const(touched))
        emit changed(key);
}

void UserDefaults::scheduleSave()
{
    std::lock_guard lock(mutex_);
    dirty_ = true;
    if (savePending_ || writesSuspended_)
        return;
    savePending_ = true;
    // One write at the end of this event-loop turn, however many keys change in it.
    QMetaObject::invokeMethod(this, &UserDefaults::saveIfPending, Qt::QueuedConnection);
}

void UserDefaults::saveIfPending()
{
    handOver(false);
}

void UserDefaults::handOver(bool force)
{
    QVariantMap snapshot;
    quint64 serial = 0;
    {
        std::lock_guard lock(mutex_);
        savePending_ = false;
        if (writesSuspended_ || (!dirty_ && !force))
            return;
        snapshot = values_; // shares the data; the next change detaches
        dirty_ = false;
        serial = ++snapshotSerial_;
    }
    // Serialising is cheap next to the write; an empty result fails the write
    // like an I/O error, so flush reports it and the next flush tries again.
    writer_->submit(PlistFile::toXml(QVariant(snapshot)), serial);
}

bool UserDefaults::flush()
{
    {
        std::lock_guard lock(mutex_);
        // Nothing reaches the disk while writes are suspended: not saved.
        if (writesSuspended_)
            return false;
    }
    // A failed write is tried again even when nothing changed since.
    handOver(writer_->lastWriteFailed());
    return writer_->waitIdle();
}

void UserDefaults::suspendWrites()
{
    {
        std::lock_guard lock(mutex_);
        writesSuspended_ = true;
        savePending_ = false;
    }
    writer_->suspend();
}

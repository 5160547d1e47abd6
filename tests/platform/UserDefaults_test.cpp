#include "platform/PlistFile.h"
#include "platform/UserDefaults.h"

#include "HostilePlists.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <locale.h>
#include <csignal>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString fixture(const char* name) { return QStringLiteral(ZV_FIXTURES "/") + QLatin1String(name); }

QVariantMap readDomain(const QString& path)
{
    const std::optional<QVariant> root = PlistFile::parse(zvtest::readFile(path));
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return {};
    return root->toMap();
}

void spinEventLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

using namespace std::chrono_literals;

// Holds the writer thread inside a write until released.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records the "gen" value of every snapshot the writer is about to write and
// holds the write of one chosen generation at a gate. Declare it before the
// UserDefaults it watches: its destructor opens the gate and removes the hook.
class WriteRecorder {
public:
    explicit WriteRecorder(qint64 holdGeneration)
        : hold_(holdGeneration)
    {
        UserDefaults::setBeforeWriteHookForTesting([this](const QByteArray& xml) {
            const std::optional<QVariant> root = PlistFile::parse(xml);
            const qint64 gen = root ? root->toMap().value("gen").toLongLong() : -1;
            {
                std::lock_guard lock(m_);
                written_.push_back(gen);
            }
            if (gen == hold_)
                gate.wait();
        });
    }
    ~WriteRecorder()
    {
        gate.release();
        UserDefaults::setBeforeWriteHookForTesting({});
    }
    std::vector<qint64> written()
    {
        std::lock_guard lock(m_);
        return written_;
    }
    bool waitForWrites(size_t n)
    {
        return zvtest::waitUntil([&] { return written().size() >= n; }, 5s);
    }
    Gate gate;

private:
    const qint64 hold_;
    std::mutex m_;
    std::vector<qint64> written_;
};

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("sub/domain.plist")); }
};

// The value every coercion gives for one stored value.
struct CoercionCase {
    const char* label;
    QVariant stored;
    std::optional<QString> string;
    bool boolValue;
    std::optional<bool> boolObject;
    std::optional<double> doubleObject;
    qint64 integer;
    double doubleValue;
};

TEST_F(UserDefaultsTest, CoercionsFollowFoundation)
{
    const std::vector<CoercionCase> cases = {
        {"absent", QVariant(), std::nullopt, false, std::nullopt, std::nullopt, 0, 0.0},
        {"true", QVariant(true), QStringLiteral("1"), true, true, std::nullopt, 1, 1.0},
        {"false", QVariant(false), QStringLiteral("0"), false, false, std::nullopt, 0, 0.0},
        {"integer 2", QVariant(qint64(2)), QStringLiteral("2"), true, std::nullopt, 2.0, 2, 2.0},
        {"integer 0", QVariant(qint64(0)), QStringLiteral("0"), false, std::nullopt, 0.0, 0, 0.0},
        {"negative integer", QVariant(qint64(-3)), QStringLiteral("-3"), true, std::nullopt, -3.0, -3, -3.0},
        {"real 2.75", QVariant(2.75), QStringLiteral("2.75"), true, std::nullopt, 2.75, 2, 2.75},
        {"real -0.5", QVariant(-0.5), QStringLiteral("-0.5"), true, std::nullopt, -0.5, 0, -0.5},
        {"real 0.1", QVariant(0.1), QStringLiteral("0.1"), true, std::nullopt, 0.1, 0, 0.1},
        {"string YES", QVariant(QStringLiteral("YES")), QStringLiteral("YES"), true, std::nullopt, std::nullopt, 0, 0.0},
        {"string yes", QVariant(QStringLiteral("yes")), QStringLiteral("yes"), true, std::nullopt, std::nullopt, 0, 0.0},
        {"string TRUE", QVariant(QStringLiteral("TRUE")), QStringLiteral("TRUE"), true, std::nullopt, std::nullopt, 0, 0.0},
        {"string 1", QVariant(QStringLiteral("1")), QStringLiteral("1"), true, std::nullopt, std::nullopt, 1, 1.0},
        {"string 2", QVariant(QStringLiteral("2")), QStringLiteral("2"), false, std::nullopt, std::nullopt, 2, 2.0},
        {"string no", QVariant(QStringLiteral("no")), QStringLiteral("no"), false, std::nullopt, std::nullopt, 0, 0.0},
        {"string 3.9", QVariant(QStringLiteral("3.9")), QStringLiteral("3.9"), false, std::nullopt, std::nullopt, 3, 3.9},
        {"data", QVariant(QByteArray("1")), std::nullopt, false, std::nullopt, std::nullopt, 0, 0.0},
        {"array", QVariant(QVariantList{true}), std::nullopt, false, std::nullopt, std::nullopt, 0, 0.0},
        {"dictionary", QVariant(QVariantMap{{"a", 1}}), std::nullopt, false, std::nullopt, std::nullopt, 0, 0.0},
    };
    UserDefaults d(path());
    for (const CoercionCase& c : cases) {
        SCOPED_TRACE(c.label);
        d.set(QStringLiteral("k"), c.stored);
        EXPECT_EQ(d.contains(QStringLiteral("k")), c.stored.isValid());
        EXPECT_EQ(d.string(QStringLiteral("k")), c.string);
        EXPECT_EQ(d.boolValue(QStringLiteral("k")), c.boolValue);
        EXPECT_EQ(d.boolObject(QStringLiteral("k")), c.boolObject);
        EXPECT_EQ(d.doubleObject(QStringLiteral("k")), c.doubleObject);
        EXPECT_EQ(d.integer(QStringLiteral("k")), c.integer);
        EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("k")), c.doubleValue);
    }
}

TEST_F(UserDefaultsTest, TypedContainerLookupsAcceptOnlyTheirType)
{
    UserDefaults d(path());
    d.set("data", QByteArray("\x00\x01", 2));
    d.set("list", QStringList{"a", "b"});
    d.set("map", QVariantMap{{"x", 1}});
    d.set("text", QStringLiteral("abc"));
    EXPECT_EQ(d.data("data"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(d.array("list"), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(d.dictionary("map"), (QVariantMap{{"x", qint64(1)}}));
    EXPECT_FALSE(d.data("text"));
    EXPECT_FALSE(d.array("map"));
    EXPECT_FALSE(d.dictionary("list"));
    // Stored values are normalised: an int comes back as a 64-bit integer.
    d.set("int", 5);
    EXPECT_EQ(d.object("int").typeId(), QMetaType::LongLong);
}

TEST_F(UserDefaultsTest, ReadsXmlAndBinaryPropertyLists)
{
    for (const char* name : {"sample-xml.plist", "sample-binary.plist"}) {
        SCOPED_TRACE(name);
        QDir().mkpath(dir.filePath("sub"));
        QFile::remove(path());
        ASSERT_TRUE(QFile::copy(fixture(name), path()));
        UserDefaults d(path());
        EXPECT_TRUE(d.quarantinedPath().isEmpty());
        EXPECT_EQ(d.boolObject("flag"), true);
        EXPECT_EQ(d.boolObject("off"), false);
        EXPECT_EQ(d.object("count"), QVariant(qint64(42)));
        EXPECT_EQ(d.object("negative"), QVariant(qint64(-7)));
        EXPECT_EQ(d.object("ratio"), QVariant(0.25));
        EXPECT_EQ(d.string("name"), QStringLiteral("Grüße <&>"));
        EXPECT_EQ(d.data("blob"), QByteArray("\x00\x01\xfe", 3));
        EXPECT_EQ(d.object("when").toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        EXPECT_EQ(d.array("list"), (QVariantList{QStringLiteral("a"), qint64(1), 2.5}));
        EXPECT_EQ(d.dictionary("nested"), (QVariantMap{{"inner", QStringLiteral("x")}, {"n", qint64(3)}}));
    }
}

TEST_F(UserDefaultsTest, RoundTripKeepsEveryTypeAndWritesXml)
{
    const QVariantMap domain = {
        {"bool", true},
        {"int", qint64(-9223372036854775807LL)},
        {"big", qint64(9223372036854775807LL)},
        {"real", 1.0 / 3.0},
        {"tiny", 1e-300},
        {"wholeReal", 5.0},
        {"string", QStringLiteral("tab\t<line>\n & \"quote\" ü ✓")},
        {"empty", QString()},
        {"data", QByteArray("\x00\xff\x10", 3)},
        {"date", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC)},
        {"array", QVariantList{qint64(1), QStringLiteral("two"), QVariantList{false}}},
        {"dict", QVariantMap{{"inner", QVariantMap{{"deep", 2.5}}}, {"", QStringLiteral("empty key")}}},
    };
    {
        UserDefaults d(path());
        d.setPersistentDomain(domain);
        ASSERT_TRUE(d.flush());
    }
    const QByteArray bytes = zvtest::readFile(path());
    EXPECT_TRUE(bytes.startsWith("<?xml")) << bytes.left(40).constData();
    UserDefaults reread(path());
    const QVariantMap back = reread.persistentDomain();
    EXPECT_EQ(back, domain);
    for (auto it = domain.cbegin(); it != domain.cend(); ++it)
        EXPECT_EQ(back.value(it.key()).typeId(), it.value().typeId()) << qPrintable(it.key());
}

TEST_F(UserDefaultsTest, RealsSurviveACommaDecimalLocale)
{
    // libplist parses with strtod, which follows LC_NUMERIC.
    zvtest::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma is available";
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    {
        UserDefaults d(path());
        d.set("real", 0.25);
        ASSERT_TRUE(d.flush());
    }
    UserDefaults reread(path());
    EXPECT_EQ(reread.object("real"), QVariant(0.25));
}

TEST_F(UserDefaultsTest, ManyChangesInOneTurnCostOneWrite)
{
    UserDefaults d(path());
    QSignalSpy changed(&d, &UserDefaults::changed);
    for (int i = 0; i < 500; ++i)
        d.set(QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(changed.count(), 500);
    EXPECT_FALSE(QFile::exists(path())) << "written before the turn ended";
    EXPECT_EQ(d.writeCount(), 0u);
    spinEventLoop();
    // The turn's end handed the domain to the writer; it writes in the background.
    ASSERT_TRUE(zvtest::waitUntil([&] { return d.writeCount() >= 1; }, 5s));
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 1u);
    const QVariantMap onDisk = readDomain(path());
    EXPECT_EQ(onDisk.size(), 500);
    EXPECT_EQ(onDisk.value("k499"), QVariant(qint64(499)));

    d.removeObject("k0");
    d.removeObject("missing"); // no change, no signal
    EXPECT_EQ(changed.count(), 501);
    spinEventLoop();
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 2u);
    EXPECT_FALSE(readDomain(path()).contains("k0"));
    // Nothing pending: nothing written.
    spinEventLoop();
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 2u);
}

// Turns keep changing the domain while earlier writes are still going on;
// whatever got skipped, flush leaves exactly the newest domain on disk.
TEST_F(UserDefaultsTest, ABurstOfChangedTurnsEndsWithTheNewestDomainOnDisk)
{
    // Slow writes, so snapshots pile up behind them and get replaced.
    UserDefaults::setBeforeWriteHookForTesting([](const QByteArray&) { std::this_thread::sleep_for(5ms); });
    UserDefaults d(path());
    const int turns = 40;
    for (int turn = 1; turn <= turns; ++turn) {
        for (int i = 0; i < 20; ++i)
            d.set(QStringLiteral("k%1").arg(i), turn * 100 + i);
        d.set("gen", turn);
        if (turn % 3 == 0)
            d.removeObject(QStringLiteral("gone%1").arg(turn - 3));
        else
            d.set(QStringLiteral("gone%1").arg(turn), true);
        spinEventLoop();
    }
    // The last change of all is made without ending the turn: flush takes it too.
    d.set("tail", QStringLiteral("unsaved"));
    EXPECT_TRUE(d.flush());
    UserDefaults::setBeforeWriteHookForTesting({});
    const QVariantMap onDisk = readDomain(path());
    EXPECT_EQ(onDisk, d.persistentDomain());
    EXPECT_EQ(onDisk.value("gen"), QVariant(qint64(turns)));
    EXPECT_EQ(onDisk.value("k19"), QVariant(qint64(turns * 100 + 19)));
    EXPECT_EQ(onDisk.value("tail"), QVariant(QStringLiteral("unsaved")));
    EXPECT_GE(d.writeCount(), 1u);
    EXPECT_LE(d.writeCount(), quint64(turns + 1)) << "more than one write for a turn";
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files), QStringList{"domain.plist"});
    // A new instance reads what the old one left.
    EXPECT_EQ(UserDefaults(path()).persistentDomain(), d.persistentDomain());
}

// While the writer is held inside the write of generation 1, generations 2
// and 3 are handed over in two turns: 2 is replaced by 3 and never written,
// so the file can never go back from 3 to 2.
TEST_F(UserDefaultsTest, ASupersededSnapshotIsNeverWritten)
{
    WriteRecorder recorder(1);
    UserDefaults d(path());
    d.set("gen", 1);
    spinEventLoop();
    ASSERT_TRUE(recorder.waitForWrites(1));
    d.set("gen", 2);
    spinEventLoop();
    d.set("gen", 3);
    spinEventLoop();
    EXPECT_FALSE(QFile::exists(path())) << "the held write finished early";
    EXPECT_EQ(d.writeCount(), 0u);
    recorder.gate.release();
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(recorder.written(), (std::vector<qint64>{1, 3}));
    EXPECT_EQ(readDomain(path()).value("gen"), QVariant(qint64(3)));
    EXPECT_EQ(d.writeCount(), 2u);
}

// suspendWrites() while one write is in progress and a newer one is queued:
// the one in progress completes before it returns, the queued one is dropped,
// and nothing reaches the file afterwards, not even from the destructor.
TEST_F(UserDefaultsTest, SuspendWritesDropsAQueuedWrite)
{
    WriteRecorder recorder(1);
    auto d = std::make_unique<UserDefaults>(path());
    d->set("gen", 1);
    spinEventLoop();
    ASSERT_TRUE(recorder.waitForWrites(1));
    d->set("gen", 2);
    spinEventLoop(); // queued behind the held write
    std::thread opener([&] {
        std::this_thread::sleep_for(200ms);
        recorder.gate.release();
    });
    d->suspendWrites();
    opener.join();
    const QByteArray afterSuspend = zvtest::readFile(path());
    EXPECT_EQ(readDomain(path()).value("gen"), QVariant(qint64(1)));
    EXPECT_EQ(d->writeCount(), 1u);

    d->set("gen", 3);
    spinEventLoop();
    EXPECT_FALSE(d->flush()) << "nothing is saved while writes are suspended";
    d.reset(); // joins the writer: whatever it still meant to write is done now
    EXPECT_EQ(recorder.written(), (std::vector<qint64>{1}));
    EXPECT_EQ(zvtest::readFile(path()), afterSuspend);
}

// A write that fails, whether at the end of a turn or in flush, makes flush
// return false, leaves the old file alone and is tried again by the next
// flush even when nothing changed in between.
TEST_F(UserDefaultsTest, FlushReportsAFailedWrite)
{
    struct Case {
        const char* label;
        QString folder;
        bool writeFirst; // one good write before the folder breaks
        std::function<void()> breakIt;
        std::function<void()> repair; // empty: the folder never takes files
    };
    const QString readOnly = dir.filePath("read-only");
    const QString blocker = dir.filePath("blocker");
    const std::vector<Case> cases = {
        {"read-only folder", readOnly, true, [&] { ::chmod(QFile::encodeName(readOnly).constData(), 0555); },
         [&] { ::chmod(QFile::encodeName(readOnly).constData(), 0755); }},
        // The folder cannot be created: a file has its name.
        {"folder is a file", blocker + "/sub", false, [&] { zvtest::writeFile(blocker, "x"); },
         [&] { QFile::remove(blocker); }},
        // Not even root can create files here.
        {"/proc/self", QStringLiteral("/proc/self"), false, [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString p = c.folder + "/domain.plist";
        UserDefaults d(p);
        quint64 written = 0;
        if (c.writeFirst) {
            d.set("gen", 1);
            ASSERT_TRUE(d.flush());
            written = 1;
        }
        c.breakIt();
        const QString probe = c.folder + "/probe";
        zvtest::writeFile(probe, "p");
        if (QFile::exists(probe)) {
            // Root writes into read-only folders: nothing to test there.
            QFile::remove(probe);
            c.repair();
            std::printf("[ NOTE     ] %s: still writable for this user, row skipped\n", c.label);
            continue;
        }
        d.set("gen", 2);
        spinEventLoop(); // the turn's write fails in the background
        EXPECT_FALSE(d.flush());
        EXPECT_FALSE(d.flush()) << "a failed write was taken as done";
        EXPECT_EQ(d.writeCount(), written);
        if (c.writeFirst)
            EXPECT_EQ(readDomain(p).value("gen"), QVariant(qint64(1)));
        else
            EXPECT_FALSE(QFile::exists(p));
        if (!c.repair)
            continue;
        c.repair();
        EXPECT_TRUE(d.flush());
        EXPECT_EQ(d.writeCount(), written + 1);
        EXPECT_EQ(readDomain(p).value("gen"), QVariant(qint64(2)));
        EXPECT_TRUE(d.flush());
        EXPECT_EQ(d.writeCount(), written + 1) << "a write with nothing left to retry";
    }
}

TEST_F(UserDefaultsTest, FlushWritesSynchronouslyAndTheFileIsPrivate)
{
    UserDefaults d(path());
    d.set("a", QStringLiteral("b"));
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(readDomain(path()).value("a"), QVariant(QStringLiteral("b")));
    EXPECT_EQ(QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    spinEventLoop(); // the queued save finds nothing left to do
    EXPECT_EQ(d.writeCount(), 1u);
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files), QStringList{"domain.plist"});
}

TEST_F(UserDefaultsTest, InvalidValueRemovesAndUnstorableTypeIsIgnored)
{
    UserDefaults d(path());
    d.set("k", 1);
    d.set("k", QVariant());
    EXPECT_FALSE(d.contains("k"));
    d.set("p", 1);
    d.set("p", QVariant(QPoint(1, 2)));
    EXPECT_EQ(d.object("p"), QVariant(qint64(1)));
}

TEST_F(UserDefaultsTest, SuspendedWritesLeaveTheFileAlone)
{
    {
        UserDefaults d(path());
        d.set("old", true);
        ASSERT_TRUE(d.flush());
    }
    const QByteArray before = zvtest::readFile(path());
    {
        UserDefaults d(path());
        d.suspendWrites();
        d.set("new", true);
        spinEventLoop();
        EXPECT_FALSE(d.flush()) << "nothing is saved while writes are suspended";
        EXPECT_EQ(d.writeCount(), 0u);
    }
    EXPECT_EQ(zvtest::readFile(path()), before);
}

TEST_F(UserDefaultsTest, PersistentDomainReplacesEverythingAndAnnouncesEachKey)
{
    UserDefaults d(path());
    d.set("keep", 1);
    d.set("drop", 2);
    QSignalSpy changed(&d, &UserDefaults::changed);
    d.setPersistentDomain({{"keep", 3}, {"add", QStringLiteral("x")}});
    EXPECT_EQ(d.persistentDomain(), (QVariantMap{{"keep", qint64(3)}, {"add", QStringLiteral("x")}}));
    QStringList keys;
    for (const auto& args : changed)
        keys << args.at(0).toString();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"add", "drop", "keep"}));
}

// Each bad file: the domain starts empty and the file is kept aside, byte for byte.
// The two binary lists are ones libplist would abort the process on.
TEST_F(UserDefaultsTest, UnreadableFilesAreKeptAsideAndTheDomainStartsEmpty)
{
    for (const char* name : {"not-a-plist.plist", "truncated-xml.plist", "truncated-binary.plist",
                             "top-level-array.plist", "nul-in-key.bin.plist", "utf16-key.bin.plist", ""}) {
        SCOPED_TRACE(name);
        QTemporaryDir local;
        const QString p = local.filePath("domain.plist");
        const QByteArray original = *name ? zvtest::readFile(fixture(name)) : QByteArray();
        zvtest::writeFile(p, original);
        UserDefaults d(p);
        EXPECT_TRUE(d.persistentDomain().isEmpty());
        ASSERT_FALSE(d.quarantinedPath().isEmpty());
        EXPECT_EQ(QFileInfo(d.quarantinedPath()).absolutePath(), QFileInfo(p).absolutePath());
        EXPECT_EQ(zvtest::readFile(d.quarantinedPath()), original);
        d.set("fresh", true);
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(readDomain(p).value("fresh"), QVariant(true));
        EXPECT_EQ(zvtest::readFile(d.quarantinedPath()), original);
    }
}

// Files made to hang or exhaust the reader at every start: each is kept aside
// like any unreadable file, at once, and the domain starts empty.
TEST_F(UserDefaultsTest, HostileFilesAreKeptAsideAtOnce)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // written as a regular file unless make is set
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"XML nested 100,000 levels", hostile::nestedXml(100'000), {}},
        {"XML nested 10,000 levels", hostile::nestedXml(10'000), {}},
        {"binary nested 100,000 levels", hostile::nestedBinary(100'000), {}},
        {"binary that refers to itself", hostile::cyclicBinary(), {}},
        // 200 bytes that libplist would expand to 2^30 values.
        {"binary objects referring twice to the next", hostile::nestedBinary(30, 2), {}},
        {"a socket", {}, [](const QString& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr {};
             addr.sun_family = AF_UNIX;
             std::strncpy(addr.sun_path, QFile::encodeName(p).constData(), sizeof addr.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         }},
        {"a folder", {}, [](const QString& p) { QDir().mkpath(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir local;
        const QString p = local.filePath("d.plist");
        if (c.make)
            c.make(p);
        else
            zvtest::writeFile(p, c.bytes);
        UserDefaults d(p);
        EXPECT_TRUE(d.persistentDomain().isEmpty());
        ASSERT_FALSE(d.quarantinedPath().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(p));
        if (!c.make) {
            EXPECT_EQ(zvtest::readFile(d.quarantinedPath()), c.bytes);
        }
        d.set("fresh", true);
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(readDomain(p).value("fresh"), QVariant(true));
    }
}

// A FIFO (also behind a link) where the file belongs: reading it would wait
// for a writer for ever.
TEST_F(UserDefaultsTest, AFifoIsKeptAsideWithoutBlocking)
{
    for (bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "link to a FIFO" : "FIFO");
        QTemporaryDir local;
        const QString p = local.filePath("d.plist");
        const QString fifoPath = viaLink ? local.filePath("elsewhere") : p;
        zvtest::FifoTrap fifo(fifoPath, 3s);
        ASSERT_TRUE(fifo.made());
        if (viaLink) {
            ASSERT_TRUE(QFile::link(fifoPath, p));
        }
        UserDefaults d(p);
        EXPECT_FALSE(fifo.rescued()) << "opening the settings file waited for a writer";
        ASSERT_FALSE(d.quarantinedPath().isEmpty());
        EXPECT_TRUE(d.persistentDomain().isEmpty());
        d.set("fresh", true);
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(readDomain(p).value("fresh"), QVariant(true));
    }
}

// The nesting limit: as deep as allowed reads, one level more does not.
TEST(PlistFileLimits, NestingUpToTheLimitReads)
{
    const int limit = PlistFile::maxDepth;
    EXPECT_TRUE(PlistFile::parse(hostile::nestedXml(limit)));
    EXPECT_FALSE(PlistFile::parse(hostile::nestedXml(limit + 1)));
    EXPECT_TRUE(PlistFile::parse(hostile::nestedBinary(limit - 1)));
    EXPECT_FALSE(PlistFile::parse(hostile::nestedBinary(limit)));
    // Shared objects are fine while their copies stay few.
    const auto shared = PlistFile::parse(hostile::nestedBinary(10, 2));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->toMap().value("k").toList().size(), 2);
    // Comments and CDATA that look like tags are not nesting.
    const QByteArray commented = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><!-- <array><array> -->"
                                 "<key>k</key><string><![CDATA[<dict><dict>]]></string></dict></plist>";
    EXPECT_TRUE(PlistFile::parse(commented));
}

TEST_F(UserDefaultsTest, ASecondBadFileNeverReplacesTheFirstKeptOne)
{
    const QString p = dir.filePath("domain.plist");
    zvtest::writeFile(p, "first bad file");
    QString first, second;
    {
        UserDefaults d(p);
        first = d.quarantinedPath();
    }
    zvtest::writeFile(p, "second bad file");
    {
        UserDefaults d(p);
        second = d.quarantinedPath();
    }
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(zvtest::readFile(first), QByteArray("first bad file"));
    EXPECT_EQ(zvtest::readFile(second), QByteArray("second bad file"));
}

TEST_F(UserDefaultsTest, StandardDomainLivesUnderXdgConfigHome)
{
    zvtest::ScopedXdgHome home;
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standardPath(), home.configHome() + "/zorvat/org.zorvat.ZorVat.plist");
    UserDefaults::standard().set("app.test", true);
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
    UserDefaults::resetStandardForTesting(); // flushes
    EXPECT_EQ(readDomain(UserDefaults::standardPath()).value("app.test"), QVariant(true));
    EXPECT_EQ(UserDefaults::standard().boolObject("app.test"), true);
    UserDefaults::resetStandardForTesting();
}

// A test's temporary home leaves nothing behind: a save still queued when the
// home goes lands before it, and no later write makes the folder again.
TEST(ScopedXdgHomeTest, NoWriteOutlivesTheHome)
{
    QString root;
    {
        zvtest::ScopedXdgHome home;
        root = home.root();
        UserDefaults::resetStandardForTesting();
        UserDefaults::standard().set("k", true); // saved at the end of the turn
    }
    spinEventLoop();
    UserDefaults::standard().set("later", true);
    spinEventLoop();
    UserDefaults::resetStandardForTesting();
    EXPECT_FALSE(QFileInfo::exists(root)) << root.toStdString();
}

// A writer child is killed with SIGKILL at random moments while it rewrites
// the file every turn; after each kill the file is a complete property list
// holding one generation everywhere.
TEST_F(UserDefaultsTest, KillingAWriterNeverLeavesAHalfWrittenFile)
{
    const QString p = dir.filePath("killed.plist");
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayMs(0, 60);
    qint64 lastGeneration = 0;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(QStringLiteral(ZV_DEFAULTS_WRITER), {p});
        ASSERT_TRUE(writer.waitForStarted(5000));
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer never wrote";
        QThread::msleep(static_cast<unsigned long>(delayMs(rng)));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(5000));

        const std::optional<QVariant> root = PlistFile::parse(zvtest::readFile(p));
        ASSERT_TRUE(root.has_value()) << "the file is not a property list after the kill";
        ASSERT_EQ(root->typeId(), QMetaType::QVariantMap);
        const QVariantMap domain = root->toMap();
        const qint64 generation = domain.value("generation").toLongLong();
        EXPECT_GE(generation, lastGeneration);
        lastGeneration = generation;
        EXPECT_EQ(domain.value("padding").toByteArray().size(), 256 * 1024);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(domain.value(QStringLiteral("key%1").arg(i)).toLongLong(), generation) << i;
    }
    EXPECT_GT(lastGeneration, 0);
}

} // namespace

/*
 * Checks that Notifier's posts reach a notification daemon over D-Bus with their title, body,
 * application name, icon and hints. The first test starts its own dbus-daemon and exports
 * FakeDaemon there under the notifications name. It then runs a separate poster program whose
 * session bus is that private bus, and reads back the recorded Notify calls. The second test posts
 * on the real session bus and reads the result from dunst's history through dunstctl; it skips
 * when the service or dunstctl is absent.
 */
#include "framework/Notifier.h"

#include "TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// The well-known name a notification daemon owns; the first test both registers and unregisters
// it.
const QString kService = QStringLiteral("org.freedesktop.Notifications");

// A notification daemon of our own that records what it is sent.
class FakeDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, icon, summary, body;
        uint replaces;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;

public slots:
    // ExportAllSlots exports this slot as a D-Bus method, so its parameter order must match the
    // Notify signature; actions are not recorded. It returns the number of calls so far, so the
    // first post gets id 1, the second id 2, and no id is zero.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls << Call{app, icon, summary, body, replaces, hints, timeout};
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {"body"}; }
};

// A session bus of the test's own: on the session's bus a notification
// daemon (dunst) owns the name already.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // --print-address=1 makes the daemon write its bus address on file descriptor 1, the
        // standard output this constructor reads.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return;
        // Waits until a whole line is readable; if nothing arrives within 5 s the loop ends,
        // address_ stays empty, and the test fails at its first assertion.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        // terminate sends SIGTERM first; kill follows only if the daemon has not exited within 5
        // s.
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The fake daemon owns the name on a bus of the test's own; a child process
// whose session bus that is posts through Notifier.
TEST(Notifier, PostReachesTheSessionDaemonWithTitleAndBody)
{
    PrivateSessionBus privateBus;
    ASSERT_FALSE(privateBus.address().isEmpty()) << "dbus-daemon did not start";
    // A named connection, so the end of the test can disconnect it by the same name.
    QDBusConnection daemonBus = QDBusConnection::connectToBus(privateBus.address(), "zv-fake-notifications");
    ASSERT_TRUE(daemonBus.isConnected());
    FakeDaemon daemon;
    ASSERT_TRUE(daemonBus.registerObject("/org/freedesktop/Notifications", &daemon, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(daemonBus.registerService(kService));

    QProcess poster;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), privateBus.address());
    poster.setProcessEnvironment(env);
    // Two title and body pairs in one run; the second body is empty to check that an empty body
    // still goes out as "".
    poster.start(QStringLiteral(ZV_NOTIFY_POSTER),
                 {QString::fromUtf8("Heard: Doorbell"), QString::fromUtf8("ZorVat recognized this sound (87% sure) — “ok”."),
                  QStringLiteral("Second"), QString()});
    ASSERT_TRUE(poster.waitForFinished(10000));
    ASSERT_EQ(poster.exitCode(), 0);
    // The poster may exit before both calls are recorded here, so this waits up to 5 s for two
    // calls.
    ASSERT_TRUE(zvtest::waitUntil([&] { return daemon.calls.size() >= 2; }, std::chrono::seconds(5)));
    const auto& c = daemon.calls[0];
    EXPECT_EQ(c.summary, QString::fromUtf8("Heard: Doorbell"));
    EXPECT_EQ(c.body, QString::fromUtf8("ZorVat recognized this sound (87% sure) — “ok”."));
    EXPECT_EQ(c.app, "ZorVat");
    // A replaces id of 0 asks the daemon for a new notification rather than updating an earlier
    // one.
    EXPECT_EQ(c.replaces, 0u) << "each post is a new notification";
    EXPECT_EQ(c.hints.value("suppress-sound").toBool(), true);
    // The application's own icon: its name in the icon theme, or the installed file.
    EXPECT_TRUE(c.icon == "org.zorvat.ZorVat" || c.icon.endsWith("/hicolor/scalable/apps/org.zorvat.ZorVat.svg"))
        << c.icon.toStdString();
    EXPECT_EQ(c.hints.value("desktop-entry").toString(), "org.zorvat.ZorVat");
    EXPECT_EQ(daemon.calls[1].summary, "Second");
    EXPECT_EQ(daemon.calls[1].body, "");

    // The name is released before the object and the connection, so nothing on the bus points at a
    // FakeDaemon that is about to be destroyed.
    daemonBus.unregisterService(kService);
    daemonBus.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("zv-fake-notifications");
}

// dunstctl prints JSON whose "data" holds an array of arrays; this returns the first inner array.
// Missing or unparsable output gives an empty array.
QJsonArray dunstHistory()
{
    QProcess p;
    p.start("dunstctl", {"history"});
    p.waitForFinished(5000);
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray outer = doc.value("data").toArray();
    return outer.isEmpty() ? QJsonArray() : outer.at(0).toArray();
}

TEST(Notifier, PostReachesDunst)
{
    ZV_REQUIRE_SERVICE("notifications");
    if (QStandardPaths::findExecutable("dunstctl").isEmpty())
        GTEST_SKIP() << "dunstctl is missing";
    // A fresh UUID makes the title unique, so an entry left in the history by an earlier run
    // cannot match.
    const QString title = "ZorVat test " + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString body = "Body line with 100% & <b>no</b> markup";
    Notifier::post(title, body);
    bool found = false;
    QString gotBody;
    zvtest::waitUntil(
        [&] {
            // Closing moves shown notifications into dunst's history, where they can be read.
            QProcess::execute("dunstctl", {"close-all"});
            for (const QJsonValue& v : dunstHistory()) {
                const QJsonObject n = v.toObject();
                // Each history field is an object whose "data" member holds the text.
                if (n.value("summary").toObject().value("data").toString() == title) {
                    found = true;
                    gotBody = n.value("body").toObject().value("data").toString();
                }
            }
            return found;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(found);
    // dunst keeps the body as markup text; ours holds no tags it would strip but <b>.
    EXPECT_EQ(gotBody, body);
}

} // namespace

#include "Notifier_test.moc"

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

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// A notification daemon of our own that records what it is sent.
class FakeDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, summary, body;
        uint replaces;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls << Call{app, summary, body, replaces, hints, timeout};
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {"body"}; }
};

TEST(Notifier, PostReachesTheSessionDaemonWithTitleAndBody)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run through scripts/with-services)";
    if (bus.interface()->isServiceRegistered(kService))
        GTEST_SKIP() << "another notification daemon owns the name";

    // On a connection of its own, so the call really travels through the bus.
    QDBusConnection daemonBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zv-fake-notifications");
    FakeDaemon daemon;
    ASSERT_TRUE(daemonBus.registerObject("/org/freedesktop/Notifications", &daemon, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(daemonBus.registerService(kService));

    Notifier::requestAuthorization();
    Notifier::post(QString::fromUtf8("Heard: Doorbell"), QString::fromUtf8("ZorVat recognized this sound (87% sure) — “ok”."));
    Notifier::post("Second", "");
    ASSERT_TRUE(zvtest::waitUntil([&] { return daemon.calls.size() >= 2; }, std::chrono::seconds(5)));
    const auto& c = daemon.calls[0];
    EXPECT_EQ(c.summary, QString::fromUtf8("Heard: Doorbell"));
    EXPECT_EQ(c.body, QString::fromUtf8("ZorVat recognized this sound (87% sure) — “ok”."));
    EXPECT_EQ(c.app, "ZorVat");
    EXPECT_EQ(c.replaces, 0u) << "each post is a new notification";
    EXPECT_EQ(c.hints.value("suppress-sound").toBool(), true);
    EXPECT_EQ(daemon.calls[1].summary, "Second");

    daemonBus.unregisterService(kService);
    daemonBus.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("zv-fake-notifications");
}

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

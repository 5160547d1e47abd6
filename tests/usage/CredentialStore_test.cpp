#include "usage/claude/ClaudeWebUsageProvider.h"
#include "usage/claude/CredentialStore.h"

#include "platform/Keyring.h"

#include "TestSupport.h"
#include "WebTestServer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

// The Secret Service's secret struct, for unlocking the test keyring.
struct DBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(DBusSecret)

QDBusArgument& operator<<(QDBusArgument& arg, const DBusSecret& s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusSecret& s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

namespace {

const QString kSecrets = "org.freedesktop.secrets";

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString legacyPath(const zvtest::ScopedXdgHome& home, const QString& id)
{
    return home.dataHome() + "/zorvat/anthropic/" + id + ".cred.json";
}

QDBusObjectPath defaultCollection()
{
    QDBusInterface service(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service");
    const QDBusReply<QDBusObjectPath> path = service.call("ReadAlias", "default");
    return path.isValid() ? path.value() : QDBusObjectPath();
}

bool lockDefaultCollection()
{
    QDBusInterface service(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service");
    const QDBusMessage reply =
        service.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{defaultCollection()}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// gnome-keyring unlocks without a prompt through its own interface, given the
// password scripts/with-services used.
bool unlockDefaultCollection()
{
    qDBusRegisterMetaType<DBusSecret>();
    QDBusInterface service(kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service");
    const QDBusMessage opened = service.call("OpenSession", "plain", QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusInterface internal(kSecrets, "/org/freedesktop/secrets",
                            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
    const DBusSecret master{session, {}, qgetenv("ZV_KEYRING_PASSWORD"), "text/plain"};
    const QDBusMessage reply =
        internal.call("UnlockWithMasterPassword", QVariant::fromValue(defaultCollection()), QVariant::fromValue(master));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Labels and attributes of every item in the default collection, as keyring managers see them.
struct ItemInfo {
    QString label;
    QMap<QString, QString> attributes;
};
QList<ItemInfo> keyringItems()
{
    QList<ItemInfo> out;
    QDBusInterface collection(kSecrets, defaultCollection().path(), "org.freedesktop.Secret.Collection");
    const auto items = qdbus_cast<QList<QDBusObjectPath>>(collection.property("Items"));
    for (const QDBusObjectPath& path : items) {
        QDBusInterface item(kSecrets, path.path(), "org.freedesktop.DBus.Properties");
        const QDBusReply<QDBusVariant> label = item.call("Get", "org.freedesktop.Secret.Item", "Label");
        const QDBusMessage attrs = item.call("Get", "org.freedesktop.Secret.Item", "Attributes");
        ItemInfo info;
        info.label = label.isValid() ? label.value().variant().toString() : QString();
        if (attrs.type() == QDBusMessage::ReplyMessage && !attrs.arguments().isEmpty()) {
            const QDBusArgument arg = qvariant_cast<QDBusVariant>(attrs.arguments().at(0)).variant().value<QDBusArgument>();
            arg >> info.attributes;
        }
        out.append(info);
    }
    return out;
}

// Everything written to file descriptor 2 (Qt and GLib messages) while alive.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
        // Qt's default handler writes every message to stderr.
        previous_ = qInstallMessageHandler(nullptr);
    }
    ~StderrCapture() { restore(); }
    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        qInstallMessageHandler(previous_);
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST(CredentialStore, CredentialJsonNeedsAllThreeStrings)
{
    const ClaudeCredential c{"sk-1", "org", "Org \"quoted\""};
    EXPECT_EQ(ClaudeCredential::fromJson(c.toJson()), c);
    EXPECT_EQ(ClaudeCredential::fromJson(R"({"sessionKey":"a","orgId":"b","orgName":"c","extra":1})"),
              (ClaudeCredential{"a", "b", "c"}));
    for (const char* bad : {R"({"sessionKey":"a","orgId":"b"})", R"({"sessionKey":"a","orgId":"b","orgName":5})",
                            R"({"sessionKey":null,"orgId":"b","orgName":"c"})", R"(["a","b","c"])", "", "garbage"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ClaudeCredential::fromJson(bad).has_value());
    }
}

TEST(CredentialStore, LegacyFileOnlyForUuidIds)
{
    zvtest::ScopedXdgHome home;
    const QString upper = "0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B";
    EXPECT_EQ(CredentialStore::file(upper), legacyPath(home, upper));
    EXPECT_EQ(CredentialStore::file(upper.toLower()), legacyPath(home, upper.toLower()));
    for (const QString id : {"", "../0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "a/b", "..", "0F8E2C1A3B4D4E5F8A9B0C1D2E3F4A5B",
                             "0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5G", "0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B\n",
                             " 0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "0F8E2C1A-3B4D-4E5F-8A9B0C1D-2E3F4A5B"}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(CredentialStore::file(id).isEmpty());
    }
}

TEST(CredentialStore, SaveLoadExistsOverwriteRemove)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;
    const QString id = newId();
    EXPECT_FALSE(CredentialStore::exists(id));
    EXPECT_FALSE(CredentialStore::load(id).has_value());

    const ClaudeCredential first{"sk-ant-first", "org-1", "Team \xC3\xA9"};
    CredentialStore::save(first, id);
    EXPECT_TRUE(CredentialStore::exists(id));
    EXPECT_EQ(CredentialStore::load(id), first);
    EXPECT_EQ(CredentialStore::lookup(id), (CredentialStore::Lookup{CredentialStore::State::stored, first}));
    EXPECT_FALSE(QFile::exists(legacyPath(home, id)));

    const ClaudeCredential second{"sk-ant-second", "org-2", "Other"};
    CredentialStore::save(second, id);
    EXPECT_EQ(CredentialStore::load(id), second);
    int items = 0;
    for (const ItemInfo& item : keyringItems())
        if (item.attributes.value("account") == id)
            ++items;
    EXPECT_EQ(items, 1) << "overwrite must replace, not add";

    CredentialStore::remove(id);
    EXPECT_FALSE(CredentialStore::exists(id));
    EXPECT_FALSE(CredentialStore::load(id).has_value());
    EXPECT_EQ(CredentialStore::lookup(id), (CredentialStore::Lookup{CredentialStore::State::none, std::nullopt}));
    CredentialStore::remove(id); // nothing stored: silent
    CredentialStore::remove("never-saved/../x");
}

TEST(CredentialStore, LegacyFileIsMovedIntoTheKeyring)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;
    const QString id = newId().toLower();
    const ClaudeCredential c{"sk-legacy", "org-legacy", "Legacy"};
    zvtest::writeFile(legacyPath(home, id), c.toJson());

    EXPECT_TRUE(CredentialStore::exists(id));
    EXPECT_EQ(Keyring::lookup(CredentialStore::service(), id).status, Keyring::Status::notFound);
    EXPECT_EQ(CredentialStore::load(id), c);
    EXPECT_FALSE(QFile::exists(legacyPath(home, id)));
    const Keyring::Lookup item = Keyring::lookup(CredentialStore::service(), id);
    ASSERT_EQ(item.status, Keyring::Status::found);
    EXPECT_EQ(ClaudeCredential::fromJson(item.secret), c);
    EXPECT_EQ(CredentialStore::load(id), c);

    // remove() takes both the item and a file that reappeared.
    zvtest::writeFile(legacyPath(home, id), c.toJson());
    CredentialStore::remove(id);
    EXPECT_FALSE(QFile::exists(legacyPath(home, id)));
    EXPECT_FALSE(CredentialStore::exists(id));
}

TEST(CredentialStore, SaveRemovesAnOldLegacyFile)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;
    const QString id = newId();
    zvtest::writeFile(legacyPath(home, id), R"({"sessionKey":"old","orgId":"o","orgName":"n"})");
    CredentialStore::save({"new", "o2", "n2"}, id);
    EXPECT_FALSE(QFile::exists(legacyPath(home, id)));
    EXPECT_EQ(CredentialStore::load(id)->sessionKey, "new");
    CredentialStore::remove(id);
}

TEST(CredentialStore, UndecodableCredentialsExistButDoNotLoad)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;

    const QString inKeyring = newId();
    ASSERT_EQ(Keyring::store(CredentialStore::service(), inKeyring, "test item", "{not json"), Keyring::Write::done);
    EXPECT_TRUE(CredentialStore::exists(inKeyring));
    EXPECT_FALSE(CredentialStore::load(inKeyring).has_value());
    // Stored, yet no credential: a failure of the account, neither live nor sample figures.
    const CredentialStore::Lookup undecodable{CredentialStore::State::stored, std::nullopt};
    EXPECT_EQ(CredentialStore::lookup(inKeyring), undecodable);
    EXPECT_EQ(Keyring::lookup(CredentialStore::service(), inKeyring).secret, "{not json");

    const QString inFile = newId();
    const QByteArray noName = R"({"sessionKey":"sk","orgId":"org"})";
    zvtest::writeFile(legacyPath(home, inFile), noName);
    EXPECT_TRUE(CredentialStore::exists(inFile));
    EXPECT_FALSE(CredentialStore::load(inFile).has_value());
    EXPECT_EQ(CredentialStore::lookup(inFile), undecodable);
    EXPECT_EQ(zvtest::readFile(legacyPath(home, inFile)), noName);
    EXPECT_EQ(Keyring::lookup(CredentialStore::service(), inFile).status, Keyring::Status::notFound);

    CredentialStore::remove(inKeyring);
    CredentialStore::remove(inFile);
    EXPECT_FALSE(CredentialStore::exists(inKeyring));
    EXPECT_FALSE(CredentialStore::exists(inFile));
}

TEST(CredentialStore, PathLikeIdsNeverTouchTheFileSystem)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;
    const QByteArray valid = ClaudeCredential{"sk-planted", "org", "Org"}.toJson();
    // Files where a naive join of the id would land.
    const QString uuid = newId();
    const QString planted1 = home.dataHome() + "/zorvat/" + uuid + ".cred.json";
    const QString planted2 = home.dataHome() + "/zorvat/anthropic/sub/x.cred.json";
    zvtest::writeFile(planted1, valid);
    zvtest::writeFile(planted2, valid);

    for (const QString& id : QStringList{"../" + uuid, "sub/x", "./sub/x"}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(CredentialStore::exists(id));
        EXPECT_FALSE(CredentialStore::load(id).has_value());
        CredentialStore::remove(id);
    }
    EXPECT_TRUE(QFile::exists(planted1));
    EXPECT_TRUE(QFile::exists(planted2));

    // A keyring item under that exact id is found like any other.
    CredentialStore::save({"sk-odd", "org", "Org"}, "sub/x");
    EXPECT_TRUE(CredentialStore::exists("sub/x"));
    EXPECT_EQ(CredentialStore::load("sub/x")->sessionKey, "sk-odd");
    EXPECT_TRUE(QFile::exists(planted2));
    CredentialStore::remove("sub/x");
    EXPECT_FALSE(CredentialStore::exists("sub/x"));
    EXPECT_TRUE(QFile::exists(planted2));
}

TEST(CredentialStore, ItemsFollowTheSchemaAndTheSecretIsInNoLabelOrLog)
{
    ZV_REQUIRE_KEYRING(shared);
    zvtest::ScopedXdgHome home;
    const QString id = newId();
    const QString secret = "sk-ant-sid01-SECRET-" + QUuid::createUuid().toString(QUuid::Id128);
    webtest::Server server;
    server.respond(401, "{\"error\":\"" + secret.toUtf8() + " is expired\"}");

    QByteArray logged;
    {
        StderrCapture capture;
        qDebug("capture works");
        zvtest::writeFile(legacyPath(home, id), ClaudeCredential{secret, "org-x", "Org X"}.toJson());
        EXPECT_TRUE(CredentialStore::exists(id));
        EXPECT_EQ(CredentialStore::load(id)->sessionKey, secret);
        CredentialStore::save({secret, "org-x", "Org X"}, id);
        ClaudeWebUsageProvider provider(ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()),
                                        [](const QString& account) { return CredentialStore::load(account); });
        std::optional<UsageResult> result;
        provider.fetch(AnthropicAccount{id, "A", "#000000", "", std::nullopt}, [&](UsageResult r) { result = r; });
        EXPECT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 10s));
        EXPECT_EQ(result.value_or(UsageResult::failure()).kind, UsageResult::Kind::authExpired);
        logged = capture.text();
    }
    EXPECT_TRUE(logged.contains("capture works")) << "stderr was not captured";
    EXPECT_FALSE(logged.contains(secret.toUtf8()));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].value("Cookie"), "sessionKey=" + secret.toUtf8());
    EXPECT_EQ(server.requests[0].target, "/api/organizations/org-x/usage");

    bool found = false;
    for (const ItemInfo& item : keyringItems()) {
        EXPECT_FALSE(item.label.contains(secret));
        for (const QString& value : item.attributes)
            EXPECT_FALSE(value.contains(secret));
        if (item.attributes.value("account") == id) {
            found = true;
            EXPECT_EQ(item.attributes.value("service"), CredentialStore::service());
            EXPECT_EQ(item.attributes.value("xdg:schema"), "org.zorvat.ZorVat.Credential");
            EXPECT_FALSE(item.label.isEmpty());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(QDir(home.dataHome() + "/zorvat/anthropic").isEmpty());
    CredentialStore::remove(id);
}

TEST(CredentialStore, LockedKeyringFailsQuietly)
{
    ZV_REQUIRE_KEYRING(alone);
    zvtest::ScopedXdgHome home;
    const QString id = newId();
    const ClaudeCredential before{"sk-before", "org", "Org"};
    CredentialStore::save(before, id);
    ASSERT_EQ(CredentialStore::load(id), before);
    const QString legacyId = newId();
    zvtest::writeFile(legacyPath(home, legacyId), ClaudeCredential{"sk-file", "o", "n"}.toJson());

    ASSERT_TRUE(lockDefaultCollection());
    struct Unlock {
        ~Unlock() { unlockDefaultCollection(); }
    } unlockAtEnd;

    // A read that fails for another reason than a missing item counts as
    // none for load() and exists(); lookup() and state() tell why.
    EXPECT_EQ(Keyring::lookup(CredentialStore::service(), id).status, Keyring::Status::locked);
    EXPECT_EQ(CredentialStore::state(id), CredentialStore::State::locked);
    EXPECT_FALSE(CredentialStore::exists(id));
    EXPECT_FALSE(CredentialStore::load(id).has_value());
    // The module's look-up tells the locked keyring from no credential.
    EXPECT_EQ(CredentialStore::lookup(id), (CredentialStore::Lookup{CredentialStore::State::locked, std::nullopt}));
    // The keyring refuses the write and says why: nothing changes, the legacy file stays.
    EXPECT_EQ(CredentialStore::save({"sk-after", "org2", "Org2"}, id), CredentialStore::State::locked);
    EXPECT_EQ(CredentialStore::save({"sk-file2", "o", "n"}, legacyId), CredentialStore::State::locked);
    EXPECT_TRUE(QFile::exists(legacyPath(home, legacyId)));
    EXPECT_EQ(Keyring::store(CredentialStore::service(), newId(), "x", "y"), Keyring::Write::locked);

    ASSERT_TRUE(unlockDefaultCollection());
    EXPECT_EQ(CredentialStore::load(id), before);
    EXPECT_TRUE(QFile::exists(legacyPath(home, legacyId)));
    EXPECT_EQ(CredentialStore::load(legacyId)->sessionKey, "sk-file");
    EXPECT_FALSE(QFile::exists(legacyPath(home, legacyId)));
    CredentialStore::remove(id);
    CredentialStore::remove(legacyId);
}

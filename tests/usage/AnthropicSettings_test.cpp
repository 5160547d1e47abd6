#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexViewModel.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Both usage settings objects follow one pattern; the tests run over both
// through these small adapters.
struct ClaudeKind {
    using Settings = AnthropicSettings;
    static constexpr const char* prefix = "anthropic.";
    static QString defaultLabel() { return "Account 1"; }
    static QString defaultColor() { return "#D97757"; }
    static QString numbered(int n) { return QString("Account %1").arg(n); }
    static QByteArray list(int count)
    {
        QList<AnthropicAccount> accounts;
        for (int i = 0; i < count; ++i)
            accounts.append({QString("ID-%1").arg(i), QString("A%1").arg(i), "#FFFFFF", "tok", std::nullopt});
        return AnthropicAccount::encodeList(accounts);
    }
    // The mended default: the list created at load is stored at once.
    static constexpr bool defaultStored = true;
};

struct CodexKind {
    using Settings = CodexSettings;
    static constexpr const char* prefix = "codex.";
    static QString defaultLabel() { return "Codex"; }
    static QString defaultColor() { return "#5FA8A0"; }
    static QString numbered(int n) { return QString("Codex %1").arg(n); }
    static QByteArray list(int count)
    {
        QList<CodexAccount> accounts;
        for (int i = 0; i < count; ++i)
            accounts.append({QString("ID-%1").arg(i), QString("A%1").arg(i), "#FFFFFF", std::nullopt});
        return CodexAccount::encodeList(accounts);
    }
    static constexpr bool defaultStored = false;
};

template <class Kind>
class UsageSettingsTest : public ::testing::Test {
protected:
    using Settings = typename Kind::Settings;

    void SetUp() override
    {
        token_ = NotificationCenter::defaultCenter().addObserver(this, Settings::notificationName, [this] { ++posts; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token_); }

    QString key(const char* name) const { return QString(Kind::prefix) + name; }
    std::unique_ptr<Settings> load() { return std::make_unique<Settings>(defaults, &global); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    UserDefaults globalDefaults{dir.filePath("g.plist")};
    GlobalSettings global{globalDefaults};
    int posts = 0;

private:
    NotificationCenter::Token token_ = 0;
};

using Kinds = ::testing::Types<ClaudeKind, CodexKind>;
TYPED_TEST_SUITE(UsageSettingsTest, Kinds);

const QRegularExpression uuidForm("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");

TYPED_TEST(UsageSettingsTest, LoadingTheAccountList)
{
    struct Case {
        const char* name;
        QVariant stored; // invalid: no key
        int expectedCount; // 0: the default account
    };
    const Case cases[] = {
        {"no key", QVariant(), 0},
        {"empty array", QByteArray("[]"), 0},
        {"garbage data", QByteArray("{not json"), 0},
        {"the list as a string, not data", QString::fromUtf8(TypeParam::list(2)), 0},
        {"one element lacks id", QByteArray(R"([{"label":"x","colorHex":"#fff","token":""}])"), 0},
        {"three accounts", TypeParam::list(3), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->defaults.set(this->key("accounts"), c.stored);
        const auto settings = this->load();
        const auto& accounts = settings->accounts();
        if (c.expectedCount == 0) {
            ASSERT_EQ(accounts.size(), 1);
            EXPECT_EQ(accounts[0].label, TypeParam::defaultLabel());
            EXPECT_EQ(accounts[0].colorHex, TypeParam::defaultColor());
            EXPECT_FALSE(accounts[0].configDir);
            EXPECT_TRUE(uuidForm.match(accounts[0].id).hasMatch()) << accounts[0].id.toStdString();
            const auto stored = this->defaults.object(this->key("accounts"));
            // A value that does not decode is the user's data: it stays.
            const bool unreadable = c.stored.isValid() && c.stored != QVariant(QByteArray("[]"));
            if (TypeParam::defaultStored && !unreadable) {
                EXPECT_EQ(this->defaults.data(this->key("accounts")).value_or(QByteArray()),
                          AnthropicAccount::encodeList({AnthropicAccount{accounts[0].id, "Account 1", "#D97757", "",
                                                                         std::nullopt}}));
            } else {
                EXPECT_EQ(stored, c.stored); // left as it was
            }
        } else {
            ASSERT_EQ(accounts.size(), c.expectedCount);
            for (int i = 0; i < c.expectedCount; ++i)
                EXPECT_EQ(accounts[i].id, QString("ID-%1").arg(i));
            EXPECT_EQ(this->defaults.object(this->key("accounts")), c.stored);
        }
    }
}

// The keys beside the account list that hold copies of unreadable lists.
QStringList keptCopies(const UserDefaults& defaults, const QString& accountsKey)
{
    QStringList keys;
    for (const QString& k : defaults.persistentDomain().keys())
        if (k.startsWith(accountsKey + ".unreadable-"))
            keys.append(k);
    return keys;
}

TYPED_TEST(UsageSettingsTest, AnUnreadableListIsKeptUntilTheAccountsChangeThenCopiedAside)
{
    using Settings = typename TypeParam::Settings;
    // Each edit the user can make to the list.
    const std::function<void(Settings&)> edits[] = {
        [](Settings& s) { s.addAccount(); },
        [](Settings& s) { s.removeAccount("no such id"); },
        [](Settings& s) { s.setAccounts({s.accounts()[0], s.accounts()[0]}); },
    };
    const QVariant unreadable[] = {
        QByteArray(R"([{"id":"A","label":"Work","colorHex":"#fff"},{"label":"no id","colorHex":"#fff"}])"),
        QByteArray("{not json"),
        QString::fromUtf8(TypeParam::list(3)), // a string, not data
    };
    const QString accountsKey = this->key("accounts");
    for (const QVariant& bad : unreadable) {
        for (const auto& edit : edits) {
            SCOPED_TRACE(bad.toString().toStdString());
            for (const QString& k : keptCopies(this->defaults, accountsKey))
                this->defaults.removeObject(k);
            this->defaults.set(accountsKey, bad);

            // Two starts and unrelated changes leave it as it is.
            this->load();
            auto settings = this->load();
            ASSERT_EQ(settings->accounts().size(), 1);
            EXPECT_EQ(settings->accounts()[0].label, TypeParam::defaultLabel());
            settings->setForegroundHexOverride(QString("#123456"));
            settings->setIntervalOverride(30.0);
            EXPECT_EQ(this->defaults.object(accountsKey), bad);
            EXPECT_TRUE(keptCopies(this->defaults, accountsKey).isEmpty());

            // The first change stores the new list and keeps the old value beside it.
            edit(*settings);
            EXPECT_EQ(this->load()->accounts(), settings->accounts());
            QStringList copies = keptCopies(this->defaults, accountsKey);
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(this->defaults.object(copies[0]), bad);
            const QString first = copies[0];

            // Later changes copy nothing more.
            settings->addAccount();
            EXPECT_EQ(keptCopies(this->defaults, accountsKey), QStringList{first});

            // A second unreadable list (possibly in the same second) gets a
            // copy of its own; the first copy is not overwritten.
            const QVariant second = QByteArray("[1]");
            this->defaults.set(accountsKey, second);
            edit(*this->load());
            copies = keptCopies(this->defaults, accountsKey);
            ASSERT_EQ(copies.size(), 2);
            EXPECT_EQ(this->defaults.object(first), bad);
            copies.removeOne(first);
            EXPECT_EQ(this->defaults.object(copies[0]), second);
        }
    }
    // The copies reach the file with the list.
    ASSERT_TRUE(this->defaults.flush());
    UserDefaults reread(this->defaults.path());
    EXPECT_EQ(keptCopies(reread, accountsKey).size(), 2);
}

TYPED_TEST(UsageSettingsTest, DefaultAccountIdChangesOnlyWhileUnstored)
{
    const QString first = this->load()->accounts()[0].id;
    const QString second = this->load()->accounts()[0].id;
    if (TypeParam::defaultStored)
        EXPECT_EQ(first, second); // a credential saved for it keeps its account
    else
        EXPECT_NE(first, second);
}

TYPED_TEST(UsageSettingsTest, AddAccountNumbersAndCyclesThePalette)
{
    using Settings = typename TypeParam::Settings;
    for (int existing : {0, 1, 3, 5, 6, 12}) {
        SCOPED_TRACE(existing);
        this->defaults.set(this->key("accounts"), TypeParam::list(existing));
        auto settings = this->load();
        if (existing == 0) {
            // An empty stored list loads as the default account; empty it again.
            settings->removeAccount(settings->accounts()[0].id);
        }
        ASSERT_EQ(settings->accounts().size(), existing);
        this->posts = 0;
        settings->addAccount();
        EXPECT_EQ(this->posts, 1);
        ASSERT_EQ(settings->accounts().size(), existing + 1);
        const auto& added = settings->accounts().back();
        EXPECT_EQ(added.label, TypeParam::numbered(existing + 1));
        EXPECT_EQ(added.colorHex, Settings::palette[existing % 6]);
        EXPECT_FALSE(added.configDir);
        EXPECT_TRUE(uuidForm.match(added.id).hasMatch());
        // Stored: a fresh load sees the same list.
        EXPECT_EQ(this->load()->accounts(), settings->accounts());
    }
    EXPECT_EQ(Settings::palette[6 % 6], TypeParam::defaultColor());
}

TYPED_TEST(UsageSettingsTest, RemoveAccount)
{
    this->defaults.set(this->key("accounts"), TypeParam::list(3));
    auto settings = this->load();
    this->posts = 0;
    settings->removeAccount("no such id");
    EXPECT_EQ(this->posts, 1); // written and posted although nothing matched
    EXPECT_EQ(settings->accounts().size(), 3);

    settings->removeAccount("ID-1");
    EXPECT_EQ(this->posts, 2);
    ASSERT_EQ(settings->accounts().size(), 2);
    EXPECT_EQ(settings->accounts()[0].id, "ID-0");
    EXPECT_EQ(settings->accounts()[1].id, "ID-2");

    settings->removeAccount("ID-0");
    settings->removeAccount("ID-2");
    EXPECT_EQ(this->defaults.data(this->key("accounts")), QByteArray("[]"));
    // Labels are not unique: the next one is numbered by the list's size.
    settings->addAccount();
    settings->addAccount();
    settings->removeAccount(settings->accounts()[0].id);
    settings->addAccount();
    EXPECT_EQ(settings->accounts()[0].label, TypeParam::numbered(2));
    EXPECT_EQ(settings->accounts()[1].label, TypeParam::numbered(2));
    EXPECT_EQ(settings->accounts()[1].colorHex, TypeParam::Settings::palette[1]);
}

TYPED_TEST(UsageSettingsTest, OverridesAreWrittenBackAtLoad)
{
    struct Case {
        const char* name;
        const char* shortName;
        QVariant stored;
        QVariant afterLoad; // invalid: key removed
    };
    const Case cases[] = {
        {"string under mono disappears", "mono", QString("yes"), QVariant()},
        {"boolean mono kept", "mono", true, true},
        {"missing interval becomes 60", "interval", QVariant(), 60.0},
        {"text interval becomes 60", "interval", QString("900"), 60.0},
        {"stored 900 kept", "interval", 900.0, 900.0},
        {"integer interval kept", "interval", qint64(300), 300.0},
        {"colour string kept", "fg", QString("#112233"), QString("#112233")},
        {"number under bg read as text", "bg", qint64(5), QString("5")},
        {"absent text stays absent", "text", QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->defaults.set(this->key(c.shortName), c.stored);
        this->posts = 0;
        auto settings = this->load();
        EXPECT_EQ(this->posts, 5);
        const QVariant after = this->defaults.object(this->key(c.shortName));
        EXPECT_EQ(after.isValid(), c.afterLoad.isValid());
        if (c.afterLoad.isValid()) {
            EXPECT_EQ(after.toString(), c.afterLoad.toString());
        }
    }
}

TYPED_TEST(UsageSettingsTest, RevertRemovesFiveKeysAndPostsFiveTimes)
{
    this->defaults.set(this->key("fg"), QString("#111111"));
    this->defaults.set(this->key("bg"), QString("#222222"));
    this->defaults.set(this->key("text"), QString("#333333"));
    this->defaults.set(this->key("mono"), true);
    this->defaults.set(this->key("interval"), 300.0);
    auto settings = this->load();
    EXPECT_EQ(settings->foregroundHexOverride(), QString("#111111"));
    EXPECT_EQ(settings->monochromeOverride(), true);
    EXPECT_EQ(settings->timerInterval(), 300.0);

    this->posts = 0;
    settings->revertAppearanceToGlobal();
    EXPECT_EQ(this->posts, 5);
    for (const char* name : {"fg", "bg", "text", "mono", "interval"})
        EXPECT_FALSE(this->defaults.contains(this->key(name))) << name;
    EXPECT_FALSE(settings->intervalOverride());
    this->global.setUpdateInterval(2.5);
    EXPECT_EQ(settings->timerInterval(), 2.5); // follows the global interval for the rest of the run
    EXPECT_EQ(this->load()->intervalOverride(), 60.0); // and 60 again after a relaunch
}

TYPED_TEST(UsageSettingsTest, TimerIntervalNeverSpins)
{
    auto settings = this->load();
    const std::pair<std::optional<double>, double> cases[] = {
        {900.0, 900.0},
        {0.25, 0.25},
        {0.0, 60.0},
        {-5.0, 60.0},
        {std::numeric_limits<double>::quiet_NaN(), 60.0},
        {std::numeric_limits<double>::infinity(), 60.0},
        {1e300, 86'400.0}, // a day at most: no 0 ms or negative timer
        {3e6, 86'400.0},
        {0.01, 0.1},
        {std::nullopt, 1.0}, // the global interval
    };
    for (const auto& [stored, expected] : cases) {
        settings->setIntervalOverride(stored);
        EXPECT_EQ(settings->timerInterval(), expected) << (stored ? *stored : -1);
    }
    // The stored value itself is left as the user or an import set it.
    settings->setIntervalOverride(-5.0);
    EXPECT_EQ(this->defaults.doubleObject(this->key("interval")), -5.0);
}

TEST(AnthropicSettingsOnly, ExpiredAccountsAreNotStored)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    UserDefaults globalDefaults{dir.filePath("g.plist")};
    GlobalSettings global{globalDefaults};
    AnthropicSettings settings(defaults, &global);
    int posts = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(nullptr, AnthropicSettings::notificationName,
                                                                       [&] { ++posts; });
    const QVariantMap before = defaults.persistentDomain();
    QSignalSpy spy(&settings, &SettingsObject::changed);
    settings.setExpiredAccounts({"A", "B"});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(defaults.persistentDomain(), before);
    EXPECT_EQ(settings.expiredAccounts(), (QSet<QString>{"A", "B"}));
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Signing in to the stand-in account of an unreadable list stores that list
// (keeping the old value aside), so the credential's id survives a restart;
// a readable list is not written again.
TEST(AnthropicSettingsOnly, KeepAccountsStoresOnlyAStandInList)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    UserDefaults globalDefaults(dir.filePath("g.plist"));
    GlobalSettings global(globalDefaults);
    const QByteArray bad = "[{\"label\":\"no id\"}]";
    defaults.set("anthropic.accounts", bad);
    AnthropicSettings settings(defaults, &global);
    const QString id = settings.accounts()[0].id;
    settings.keepAccounts();
    EXPECT_EQ(AnthropicSettings(defaults, &global).accounts()[0].id, id);
    int copies = 0;
    for (const QString& k : defaults.persistentDomain().keys())
        if (k.startsWith("anthropic.accounts.unreadable-")) {
            ++copies;
            EXPECT_EQ(defaults.object(k), QVariant(bad));
        }
    EXPECT_EQ(copies, 1);

    int writes = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& k) { writes += k == "anthropic.accounts"; });
    AnthropicSettings readable(defaults, &global);
    readable.keepAccounts();
    EXPECT_EQ(writes, 0);
}

TEST(AnthropicSettingsOnly, AccountEditsAreStoredWithEscapedSlashes)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    AnthropicSettings settings(defaults);
    auto accounts = settings.accounts();
    accounts[0].configDir = QString("/home/me/.claude-work");
    settings.setAccounts(accounts);
    const QByteArray stored = defaults.data("anthropic.accounts").value_or(QByteArray());
    EXPECT_TRUE(stored.contains(R"("configDir":"\/home\/me\/.claude-work")")) << stored.constData();
    EXPECT_EQ(AnthropicSettings(defaults).accounts(), accounts);
}

TEST(CodexAccountJson, Forms)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool readable;
        std::optional<QString> configDir;
    };
    const QByteArray base = R"("id":"A","label":"","colorHex":"#5FA8A0FF")";
    const Case cases[] = {
        {"no configDir", "[{" + base + "}]", true, std::nullopt},
        {"null configDir", "[{" + base + ",\"configDir\":null}]", true, std::nullopt},
        {"escaped slashes", "[{" + base + ",\"configDir\":\"~\\/.codex\"}]", true, QString("~/.codex")},
        {"extra keys ignored", "[{" + base + ",\"token\":\"x\",\"more\":{}}]", true, std::nullopt},
        {"numeric configDir", "[{" + base + ",\"configDir\":1}]", false, std::nullopt},
        {"missing label", R"([{"id":"A","colorHex":"#fff"}])", false, std::nullopt},
        {"mistyped id", R"([{"id":1,"label":"","colorHex":"#fff"}])", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = CodexAccount::decodeList(c.json);
        ASSERT_EQ(list.has_value(), c.readable);
        if (!c.readable)
            continue;
        ASSERT_EQ(list->size(), 1);
        EXPECT_EQ(list->front().configDir, c.configDir);
        const QByteArray again = CodexAccount::encodeList(*list);
        EXPECT_FALSE(again.contains("null"));
        EXPECT_FALSE(again.contains("token"));
        EXPECT_FALSE(again.contains(' '));
        EXPECT_EQ(CodexAccount::decodeList(again), list);
    }
    // Equality: an absent folder equals only an absent folder.
    CodexAccount a{"A", "L", "#fff", std::nullopt};
    CodexAccount b = a;
    EXPECT_EQ(a, b);
    b.configDir = QString();
    EXPECT_NE(a, b);
}

TEST(UsageViewModels, SettersReplaceAndSignal)
{
    AnthropicViewModel claude;
    EXPECT_TRUE(claude.usage().isEmpty());
    EXPECT_TRUE(claude.accounts().isEmpty());
    EXPECT_TRUE(claude.ccusage().isEmpty());
    QSignalSpy ccusage(&claude, &AnthropicViewModel::ccusageChanged);
    claude.setCcusage({{"A", TokenUsage{1, 2, 3}}});
    claude.setCcusage({{"B", TokenUsage{4, 5, 6}}});
    EXPECT_EQ(ccusage.count(), 2);
    EXPECT_EQ(claude.ccusage(), (QHash<QString, TokenUsage>{{"B", TokenUsage{4, 5, 6}}}));

    CodexViewModel codex;
    EXPECT_TRUE(codex.usage().isEmpty());
    QSignalSpy usage(&codex, &CodexViewModel::usageChanged);
    CodexUsage figures;
    figures.planType = "plus";
    codex.setUsage({{"A", figures}});
    EXPECT_EQ(usage.count(), 1);
    EXPECT_EQ(codex.usage().value("A"), figures);
    EXPECT_FALSE(codex.usage().contains("B"));
}

} // namespace

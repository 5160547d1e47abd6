// The Claude usage module: live and sample providers in one refresh (the live
// one through a local server), what failures, expiry, a keyring that cannot
// tell and removals leave in the image and the popover, the keyring asked
// once at a time off the main thread and Qt's global pool, the token scan
// (only while shown, one at a time, off the main thread) over a fixture log
// folder, the timer interval, the menu and the popover's buttons.

#include "UsageModuleSupport.h"
#include "WebTestServer.h"
#include "app/SettingsWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "usage/UsageBarsImage.h"
#include "usage/UsagePopoverParts.h"
#include "usage/claude/AnthropicModule.h"
#include "usage/claude/AnthropicPopover.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/claude/ClaudeCodeUsage.h"
#include "usage/claude/ClaudeWebUsageProvider.h"
#include "usage/claude/MockUsageProvider.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using usagetest::texts;

namespace {

const QString kA = "11111111-1111-1111-1111-111111111111";
const QString kB = "22222222-2222-2222-2222-222222222222";
const QString kC = "33333333-3333-3333-3333-333333333333";

AnthropicAccount account(const QString& id, const QString& label, const QString& color,
                         std::optional<QString> configDir = std::nullopt)
{
    return AnthropicAccount{id, label, color, QString(), std::move(configDir)};
}

// The live provider on the local server, counting its completions. The
// module hands it the credential it looked up: loading one again is a fault.
class CountingLiveProvider : public ClaudeWebUsageProvider {
public:
    explicit CountingLiveProvider(const QString& origin)
        : ClaudeWebUsageProvider(ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, origin),
                                 [](const QString& id) -> std::optional<ClaudeCredential> {
                                     ADD_FAILURE() << "a second keyring question for " << id.toStdString();
                                     return std::nullopt;
                                 })
    {
    }
    void fetchWith(const ClaudeCredential& credential, Completion completion) override
    {
        ClaudeWebUsageProvider::fetchWith(credential, [count = count, completion = std::move(completion)](UsageResult r) {
            completion(r);
            ++*count;
        });
    }
    std::shared_ptr<int> count = std::make_shared<int>(0);
};

// A provider that counts the completions of the one it wraps.
class CountingProvider : public UsageProvider {
public:
    explicit CountingProvider(std::unique_ptr<UsageProvider> inner) : inner_(std::move(inner)) {}
    void fetch(const AnthropicAccount& account, Completion completion) override
    {
        inner_->fetch(account, [count = count, completion = std::move(completion)](UsageResult r) {
            completion(r);
            ++*count;
        });
    }
    std::shared_ptr<int> count = std::make_shared<int>(0);

private:
    std::unique_ptr<UsageProvider> inner_;
};

QByteArray usageDocument(double session, double weekly, double spent, double budget)
{
    const QString resets = QDateTime::currentDateTimeUtc().addSecs(2 * 3600 + 5 * 60 + 30).toString(Qt::ISODateWithMs);
    return QJsonDocument(QJsonObject{
                             {"five_hour", QJsonObject{{"utilization", session}, {"resets_at", resets}}},
                             {"seven_day", QJsonObject{{"utilization", weekly}, {"resets_at", resets}}},
                             {"extra_usage", QJsonObject{{"current_spending", spent}, {"budget_limit", budget}}},
                         })
        .toJson(QJsonDocument::Compact);
}

class AnthropicModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<AnthropicSettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#00FF00FF"));
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setTextHexOverride(QStringLiteral("#FFFF00FF"));
        settings->setMonochromeOverride(false);
    }

    // The module with the live provider on the local server (credentials for
    // the ids in `withCredential`, none for the others, unless `keyring` says
    // why it cannot tell) and sample figures of a fixed seed.
    std::unique_ptr<AnthropicModule> make(QSet<QString> withCredential)
    {
        AnthropicModule::Dependencies deps;
        deps.settings = settings.get();
        auto live = std::make_unique<CountingLiveProvider>(server.origin());
        liveCompletions = live->count;
        deps.liveProvider = std::move(live);
        auto mock = std::make_unique<CountingProvider>(std::make_unique<MockUsageProvider>(std::size_t(7)));
        mockCompletions = mock->count;
        deps.mockProvider = std::move(mock);
        deps.lookupCredential = [this, withCredential](const QString& id) -> CredentialStore::Lookup {
            keyringCall();
            if (lookupGate)
                lookupGate->wait();
            if (const std::optional<CredentialStore::State> trouble = keyring.load())
                return {*trouble, std::nullopt};
            if (!withCredential.contains(id))
                return {CredentialStore::State::none, std::nullopt};
            return {CredentialStore::State::stored, ClaudeCredential{"sk-" + id.left(4), "org-" + id.left(4), "Org"}};
        };
        deps.keyringDeadline = keyringDeadline;
        deps.readTokens = [this](const std::optional<QString>& dir) {
            scanThreads.push_back(QThread::currentThread());
            ++scans;
            gate.wait();
            return ClaudeCodeUsage::read(dir, logs.path(), std::chrono::system_clock::now());
        };
        deps.openURL = [this](const QString& url) { opened << url; };
        return std::make_unique<AnthropicModule>(std::move(deps));
    }

    // The keyring answers over D-Bus: its look-ups must not hold up the main thread.
    void keyringCall()
    {
        ++keyringCalls;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++keyringCallsOnMain;
        if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
            ++keyringCallsOnGlobalPool;
    }

    // Waits until the live provider has answered n times in all.
    void waitLive(int n) { ASSERT_TRUE(zvtest::waitUntil([&] { return *liveCompletions >= n; }, 10s)) << *liveCompletions; }

    usagetest::Env env;
    std::unique_ptr<AnthropicSettings> settings;
    webtest::Server server;
    std::shared_ptr<int> liveCompletions, mockCompletions;
    usagetest::Gate gate;
    // Set: every credential look-up waits for it.
    std::unique_ptr<usagetest::Gate> lookupGate;
    // Set: the keyring answers this for every account.
    std::atomic<std::optional<CredentialStore::State>> keyring;
    std::chrono::milliseconds keyringDeadline = KeyringThread::deadline;
    std::atomic<int> scans{0};
    std::atomic<int> keyringCalls{0}, keyringCallsOnMain{0}, keyringCallsOnGlobalPool{0};
    std::vector<QThread*> scanThreads;
    QTemporaryDir logs;
    QStringList opened;
};

bool near(const QColor& c, const QColor& want) {
    return c.alpha() > 200 && std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
           std::abs(c.blue() - want.blue()) < 40;
}

// Columns of the given colour along the middle row of bar k (0 top) of a 24-point image, label size 7.
int fillColumns(const QImage& img, int k, const QColor& fill, int x0, int width)
{
    const double h = (16 - 3.0) / 3;
    const double middle = 24 - h * (k + 1) - 1.5 * k + h / 2;
    int n = 0;
    for (int x = x0; x < x0 + width; ++x)
        n += near(usagetest::pixel(img, x + 0.5, middle), fill);
    return n;
}

TEST_F(AnthropicModuleTest, SampleFiguresForTheFirstLiveFiguresForTheSecondInOneRefresh)
{
    gate.open();
    server.setHandler([](const webtest::Request& r) {
        return webtest::Response{r.target == "/api/organizations/org-2222/usage" ? 200 : 404,
                                 usageDocument(37, 0.5, 12.5, 20), {}};
    });
    settings->setAccounts({account(kA, "Sample", "#FF0000"), account(kB, "Live", "#FF00FF")});
    auto m = make({kB});
    m->start();
    waitLive(1);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->model().usage().size() == 2; }, 10s));

    // One keyring question per account (the credential itself), none on the
    // main thread or Qt's global pool.
    EXPECT_EQ(keyringCalls, 2);
    EXPECT_EQ(keyringCallsOnMain, 0);
    EXPECT_EQ(keyringCallsOnGlobalPool, 0);

    // Only the second account went to the service, with its own session.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/api/organizations/org-2222/usage");
    EXPECT_EQ(server.requests[0].value("Cookie"), "sessionKey=sk-2222");

    const AccountUsage sample = m->model().usage().value(kA);
    const MockUsageProvider mock(7);
    const AccountUsage want = MockUsageProvider::usage(mock.seedFraction(kA), 0);
    EXPECT_EQ(sample.session.resetText, want.session.resetText);
    EXPECT_EQ(sample.credit, want.credit);
    EXPECT_EQ(sample.features, want.features);

    const AccountUsage live = m->model().usage().value(kB);
    EXPECT_DOUBLE_EQ(live.session.allModels, 0.37);
    EXPECT_EQ(live.session.resetText, "resets in 2h 5m");
    EXPECT_DOUBLE_EQ(live.weekly.allModels, 0.5);
    EXPECT_EQ(live.credit, (CreditUsage{12.5, 20, 0}));
    EXPECT_TRUE(live.features.isEmpty());

    // The image draws both columns from the stored figures.
    const QImage img = m->image(Appearance::Dark, 1.0).image;
    UsageBarsImage columns({});
    const double wA = columns.columnWidth("Sample", 7), wB = columns.columnWidth("Live", 7);
    EXPECT_EQ(img.width(), int(wA + 5 + wB));
    const double fractionsA[] = {sample.session.allModels, sample.weekly.allModels,
                                 sample.credit.includedUsed / sample.credit.includedTotal};
    const double fractionsB[] = {0.37, 0.5, 12.5 / 20};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(fillColumns(img, k, QColor(255, 0, 0), 0, int(wA)), wA * fractionsA[k], 1.5) << k;
        EXPECT_NEAR(fillColumns(img, k, QColor(255, 0, 255), int(wA + 5), int(wB)), wB * fractionsB[k], 1.5) << k;
    }

    // The popover shows both sections, the live one with the service's texts.
    m->togglePopover();
    const QStringList shown = texts(m->popoverView());
    EXPECT_TRUE(shown.contains("37%"));
    EXPECT_TRUE(shown.contains("resets in 2h 5m"));
    EXPECT_TRUE(shown.contains("$12.50 / $20.00"));
    EXPECT_TRUE(shown.contains(want.session.resetText));
    m->togglePopover();
    m->stop();
}

TEST_F(AnthropicModuleTest, FailureKeepsTheFiguresExpiryMarksThemASuccessClearsTheMarkRemovalDropsTheColumn)
{
    gate.open();
    int status = 200;
    double session = 0.25;
    server.setHandler([&](const webtest::Request&) {
        return webtest::Response{status, status == 200 ? usageDocument(session, 0.5, 5, 20) : QByteArray("<html>no</html>"), {}};
    });
    settings->setAccounts({account(kA, "One", "#FF0000"), account(kB, "Two", "#FF00FF")});
    auto m = make({kA, kB});
    m->start();
    waitLive(2);
    UsageBarsImage columns({});
    const double wA = columns.columnWidth("One", 7);
    auto sessionFill = [&] { return fillColumns(m->image(Appearance::Dark, 1.0).image, 0, QColor(255, 0, 0), 0, int(wA)); };
    auto section = [&](int i) {
        m->popoverView()->rebuild();
        QList<QWidget*> out;
        for (QWidget* w : m->popoverView()->listItems())
            if (w->objectName() == "accountSection")
                out << w;
        return texts(out.value(i));
    };
    EXPECT_NEAR(sessionFill(), wA * 0.25, 1.5);
    EXPECT_TRUE(section(0).contains("25%"));

    // A failure changes nothing: figures, image and popover stay.
    status = 500;
    session = 0.9;
    m->refresh();
    waitLive(4);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.25);
    EXPECT_NEAR(sessionFill(), wA * 0.25, 1.5);
    EXPECT_TRUE(section(0).contains("25%"));
    EXPECT_TRUE(settings->expiredAccounts().isEmpty());

    // 401: marked expired, the last figures kept.
    status = 401;
    m->refresh();
    waitLive(6);
    EXPECT_EQ(settings->expiredAccounts(), (QSet<QString>{kA, kB}));
    EXPECT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.25);
    EXPECT_NEAR(sessionFill(), wA * 0.25, 1.5);
    const QStringList expired = section(0);
    EXPECT_TRUE(expired.contains("Session expired"));
    EXPECT_TRUE(expired.contains("25%"));

    // The next success clears the mark and shows the new figures.
    status = 200;
    m->refresh();
    waitLive(8);
    EXPECT_TRUE(settings->expiredAccounts().isEmpty());
    EXPECT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.9);
    EXPECT_NEAR(sessionFill(), wA * 0.9, 1.5);
    EXPECT_FALSE(section(0).contains("Session expired"));

    // Removing the first account: the notice refreshes, its figures and column go.
    const int before = int(m->image(Appearance::Dark, 1.0).size().width());
    settings->removeAccount(kA);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->model().usage().contains(kA); }, 2s));
    EXPECT_EQ(m->model().accounts().size(), 1);
    EXPECT_EQ(int(m->statusItem()->image().deviceIndependentSize().width()), int(columns.columnWidth("Two", 7)));
    EXPECT_LT(int(m->statusItem()->image().deviceIndependentSize().width()), before);
    EXPECT_EQ(section(0).first(), "Two");
    m->stop();
}

// The texts of the popover's account section i, drawn anew.
QStringList sectionTexts(AnthropicModule& m, int i)
{
    m.popoverView()->rebuild();
    QList<QWidget*> sections;
    for (QWidget* w : m.popoverView()->listItems())
        if (w->objectName() == "accountSection")
            sections << w;
    return texts(sections.value(i));
}

TEST_F(AnthropicModuleTest, AKeyringThatCannotTellFailsTheAccountOnlyNoCredentialGetsSampleFigures)
{
    gate.open();
    // The first account's figures come in; the second's request fails, so it never had any.
    server.setHandler([](const webtest::Request& r) {
        const bool first = r.target == "/api/organizations/org-1111/usage";
        return webtest::Response{first ? 200 : 500, first ? usageDocument(0.25, 0.5, 5, 20) : QByteArray("no"), {}};
    });
    struct Case {
        CredentialStore::State keyring; // what it answers for every account, with no credential
        const char* failure;            // the mark, "" for none
        bool sample;
    };
    const MockUsageProvider mock(7);
    for (const Case& c : {Case{CredentialStore::State::locked, "Keyring locked", false},
                          Case{CredentialStore::State::unavailable, "Keyring unavailable", false},
                          Case{CredentialStore::State::stored, "", false}, // a credential that does not decode
                          Case{CredentialStore::State::none, "", true}}) {
        SCOPED_TRACE(int(c.keyring));
        keyring = std::nullopt;
        settings->setAccounts({account(kA, "One", "#FF0000"), account(kB, "Two", "#FF00FF")});
        auto m = make({kA, kB});
        m->start();
        waitLive(2);
        *liveCompletions = 0;
        ASSERT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.25);
        ASSERT_FALSE(m->model().usage().contains(kB));

        keyring = std::optional(c.keyring);
        m->refresh();
        ASSERT_TRUE(zvtest::waitUntil([&] { return !m->lookupInFlight(); }, 10s));
        if (!c.sample) {
            // No sample figures; the last ones stay, marked with the reason if the keyring gave one.
            zvtest::waitUntil([] { return false; }, 50ms);
            EXPECT_EQ(*mockCompletions, 0);
            EXPECT_EQ(*liveCompletions, 0);
            EXPECT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.25);
            EXPECT_FALSE(m->model().usage().contains(kB));
            const double wA = UsageBarsImage({}).columnWidth("One", 7);
            EXPECT_NEAR(fillColumns(m->image(Appearance::Dark, 1.0).image, 0, QColor(255, 0, 0), 0, int(wA)), wA * 0.25,
                        1.5);
            const QStringList one = sectionTexts(*m, 0), two = sectionTexts(*m, 1);
            EXPECT_TRUE(one.contains("25%"));
            if (*c.failure) {
                EXPECT_EQ(m->model().failures(), (QHash<QString, QString>{{kA, c.failure}, {kB, c.failure}}));
                EXPECT_TRUE(one.contains(c.failure)) << one.join('|').toStdString();
                EXPECT_TRUE(two.contains(c.failure)) << two.join('|').toStdString();
                EXPECT_FALSE(two.contains(QStringLiteral("loading\u2026")));
            } else {
                EXPECT_TRUE(m->model().failures().isEmpty());
            }

            // Once the keyring answers again, the mark goes and the figures come.
            keyring = std::nullopt;
            m->refresh();
            waitLive(2);
            EXPECT_TRUE(m->model().failures().isEmpty());
            if (*c.failure) {
                EXPECT_FALSE(sectionTexts(*m, 0).contains(c.failure));
            }
        } else {
            // No credential: sample figures, drawn like real ones, and no mark.
            ASSERT_TRUE(zvtest::waitUntil([&] { return *mockCompletions == 2; }, 10s));
            QApplication::processEvents();
            EXPECT_EQ(*liveCompletions, 0);
            for (const QString& id : {kA, kB}) {
                const AccountUsage want = MockUsageProvider::usage(mock.seedFraction(id), 0);
                EXPECT_EQ(m->model().usage().value(id).credit, want.credit);
                EXPECT_EQ(m->model().usage().value(id).features, want.features);
            }
            EXPECT_TRUE(m->model().failures().isEmpty());
        }
        m->stop();
    }
}

TEST_F(AnthropicModuleTest, ALookupPastItsDeadlineFailsTheAccountsUntilItsLateAnswerComes)
{
    gate.open();
    server.respond(200, usageDocument(0.4, 0.5, 5, 20));
    settings->setAccounts({account(kA, "One", "#FF0000")});
    lookupGate = std::make_unique<usagetest::Gate>();
    keyringDeadline = 200ms;
    auto m = make({kA});
    m->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->model().failures().isEmpty(); }, 10s));
    EXPECT_EQ(m->model().failures().value(kA), "Keyring unavailable");
    EXPECT_TRUE(m->lookupInFlight());
    EXPECT_TRUE(m->model().usage().isEmpty());
    EXPECT_EQ(*mockCompletions, 0);

    // Refreshes meanwhile wait for the question under way.
    m->refresh();
    m->refresh();
    QApplication::processEvents();
    EXPECT_EQ(keyringCalls, 1);

    // The late answer is used: live figures, the mark gone; then one more question.
    lookupGate->open();
    waitLive(1);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->lookupInFlight() && keyringCalls == 2; }, 10s));
    waitLive(2);
    EXPECT_TRUE(m->model().failures().isEmpty());
    EXPECT_DOUBLE_EQ(m->model().usage().value(kA).session.allModels, 0.4);
    EXPECT_EQ(*mockCompletions, 0);
    m->stop();
}

TEST_F(AnthropicModuleTest, RefreshesWhileTheKeyringHangsAskItOnceAndHoldNoThreadOfTheGlobalPool)
{
    gate.open();
    server.respond(200, usageDocument(0.1, 0.1, 0, 0));
    settings->setAccounts({account(kA, "One", "#FF0000"), account(kB, "Two", "#00FF00")});
    lookupGate = std::make_unique<usagetest::Gate>();
    auto m = make({kA, kB});
    m->start();
    // Timer ticks, settings notices and popover openings, more than the pool has threads.
    const int pool = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < 2 * pool; ++i)
        m->refresh();
    GlobalSettings::shared().setUpdateInterval(7);
    m->togglePopover();
    m->togglePopover();
    ASSERT_TRUE(zvtest::waitUntil([&] { return lookupGate->waiting() > 0; }, 10s));
    QApplication::processEvents();

    // Every thread of the global pool still takes work (painting and the log scans wait on it).
    auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < pool; ++i)
        QThreadPool::globalInstance()->start([ran] { ++*ran; });
    EXPECT_TRUE(zvtest::waitUntil([&] { return *ran == pool; }, 10s)) << *ran << " of " << pool;
    EXPECT_EQ(keyringCalls, 1);
    EXPECT_EQ(lookupGate->maxWaiting(), 1);
    EXPECT_EQ(keyringCallsOnMain, 0);
    EXPECT_EQ(keyringCallsOnGlobalPool, 0);

    // Once it answers, all those refreshes make one more round of questions.
    lookupGate->open();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->lookupInFlight() && keyringCalls == 4; }, 10s));
    waitLive(4);
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(keyringCalls, 4);
    EXPECT_FALSE(m->lookupInFlight());
    m->stop();
}

TEST_F(AnthropicModuleTest, TokenScanOnlyWhileShownOneAtATimeOffTheMainThread)
{
    // A fixture log folder: two requests today, one twice in another file, one undated.
    QDir(logs.path()).mkpath(".claude/projects/p");
    const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    auto line = [&](const char* id, int in, int out, const QString& ts) {
        return QStringLiteral("{\"requestId\":\"%1\",\"timestamp\":\"%2\",\"message\":{\"usage\":"
                              "{\"input_tokens\":%3,\"output_tokens\":%4}}}\n")
            .arg(id, ts).arg(in).arg(out).toUtf8();
    };
    zvtest::writeFile(logs.path() + "/.claude/projects/p/a.jsonl",
                      line("r1", 1000, 500, today) + line("r2", 2000, 0, today) + "not json\n");
    zvtest::writeFile(logs.path() + "/.claude/projects/p/b.jsonl",
                      line("r1", 1000, 500, today) + line("r3", 7, 0, "2020-01-01T00:00:00Z"));

    server.respond(200, usageDocument(0.1, 0.1, 0, 0));
    settings->setAccounts({account(kA, "One", "#FF0000")});
    auto m = make({});
    m->start();
    for (int i = 0; i < 3; ++i)
        m->refresh();
    QApplication::processEvents();
    EXPECT_EQ(scans, 0) << "no scan while the popover is closed";
    EXPECT_FALSE(m->tokenScanInFlight());

    // Opening starts one scan; reopening and refreshing during it start none.
    m->togglePopover();
    ASSERT_TRUE(m->detailPopover()->isShown());
    ASSERT_TRUE(zvtest::waitUntil([&] { return gate.waiting() == 1; }, 10s));
    EXPECT_TRUE(m->tokenScanInFlight());
    m->togglePopover();
    m->togglePopover();
    m->refresh();
    QApplication::processEvents();
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(gate.maxWaiting(), 1);
    EXPECT_TRUE(m->model().ccusage().isEmpty());

    gate.open();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->model().ccusage().isEmpty(); }, 10s));
    EXPECT_FALSE(m->tokenScanInFlight());
    ASSERT_EQ(scanThreads.size(), 1u);
    EXPECT_NE(scanThreads[0], QCoreApplication::instance()->thread());
    EXPECT_EQ(m->model().ccusage().value(kA), (TokenUsage{3500, 3500, 3507}));

    // The shown popover has the totals.
    zvtest::waitUntil([&] { return texts(m->popoverView()).contains("4K"); }, 2s);
    const QStringList shown = texts(m->popoverView());
    const qsizetype at = shown.indexOf("CLAUDE CODE TOKENS");
    ASSERT_GE(at, 0);
    EXPECT_EQ(shown.mid(at, 7), QStringList({"CLAUDE CODE TOKENS", "4K", "Today", "4K", "Week", "4K", "All time"}));

    // A refresh while shown scans again; once closed it does not.
    m->refresh();
    ASSERT_TRUE(zvtest::waitUntil([&] { return scans == 2 && !m->tokenScanInFlight(); }, 10s));
    m->togglePopover();
    m->refresh();
    zvtest::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(scans, 2);
    m->stop();
}

TEST_F(AnthropicModuleTest, TimerIntervalWithBadStoredValuesCountingAsAbsent)
{
    gate.open();
    server.respond(200, usageDocument(0.1, 0.1, 0, 0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QVariant stored;
        int ms;
    };
    for (const Case& c : {Case{900.0, 900000}, Case{30.0, 30000}, Case{0.0, 60000}, Case{-5.0, 60000},
                          Case{nan, 60000}, Case{inf, 60000}, Case{QStringLiteral("soon"), 60000}}) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        env.defaults->set("anthropic.interval", c.stored);
        settings = std::make_unique<AnthropicSettings>(*env.defaults);
        auto m = make({});
        m->start();
        ASSERT_NE(m->timer(), nullptr);
        EXPECT_EQ(m->timer()->interval(), c.ms);
        EXPECT_DOUBLE_EQ(m->shell().tolerance, 0.2);
        m->stop();
    }
}

TEST_F(AnthropicModuleTest, AnyGlobalChangeRestartsTheTimerAndRefreshesEveryAccount)
{
    gate.open();
    server.respond(200, usageDocument(0.1, 0.1, 0, 0));
    settings->setAccounts({account(kA, "One", "#FF0000"), account(kB, "Two", "#00FF00"), account(kC, "Three", "#0000FF")});
    auto m = make({kA, kB, kC});
    m->start();
    waitLive(3);
    // A restart replaces the timer object (a new one may reuse the old address).
    QPointer<QObject> before(m->timer());
    settings->setIntervalOverride(std::nullopt);
    GlobalSettings::shared().setUpdateInterval(5);
    waitLive(9); // one refresh per notice (the override, the global interval), three accounts each
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(m->timer()->interval(), 5000) << "no override: the global interval";
    m->stop();
}

TEST_F(AnthropicModuleTest, MenuAndPopoverButtons)
{
    gate.open();
    server.respond(200, usageDocument(0.1, 0.1, 0, 0));
    auto m = make({});
    m->start();
    EXPECT_EQ(m->statusItem()->autosaveName(), "zorvat.anthropic");
    EXPECT_EQ(m->statusItem()->toolTip(), "Claude usage");

    for (auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        const Qt::MouseButton button = modifiers ? Qt::LeftButton : Qt::RightButton;
        m->handleClick(button, modifiers);
        ASSERT_NE(m->openMenu(), nullptr);
        const QStringList entries = zvtest::menuTexts(*m->openMenu());
        EXPECT_EQ(entries, QStringList({"Claude Settings…", "Modules", "Quit ZorVat"}));
        EXPECT_FALSE(m->detailPopover()->isShown());
        m->openMenu()->close();
    }

    // After the menu, a left click toggles the popover.
    m->handleClick(Qt::LeftButton, {});
    ASSERT_TRUE(m->detailPopover()->isShown());
    m->popoverView()->webButton()->click();
    EXPECT_EQ(opened, QStringList({"https://claude.ai/settings/usage"}));
    EXPECT_TRUE(m->detailPopover()->isShown());
    m->popoverView()->settingsButton()->click();
    EXPECT_FALSE(m->detailPopover()->isShown());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), QStringLiteral("anthropic"));
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    // Let the window's closing settle before later tests open popups.
    zvtest::waitUntil([] { return false; }, 50ms);
    m->stop();
}

} // namespace

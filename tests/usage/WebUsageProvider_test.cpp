#include "usage/claude/ClaudeWebUsageProvider.h"

#include "TestSupport.h"
#include "WebTestServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace std::chrono_literals;

namespace {

struct Fixture {
    webtest::Server server;
    std::map<QString, ClaudeCredential> credentials;
    ClaudeWebUsageProvider provider{ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()),
                                    [this](const QString& id) -> std::optional<ClaudeCredential> {
                                        const auto it = credentials.find(id);
                                        if (it == credentials.end())
                                            return std::nullopt;
                                        return it->second;
                                    }};

    // One fetch for an account with the given organization; waits for its completion.
    UsageResult fetch(const QString& orgId = "org-1", const QString& key = "sk-test")
    {
        credentials["acct"] = {key, orgId, "Org"};
        return fetchAccount("acct");
    }

    UsageResult fetchAccount(const QString& id)
    {
        int calls = 0;
        bool onMain = false;
        UsageResult result = UsageResult::success({});
        provider.fetch(AnthropicAccount{id, "Label", "#D97757", "", std::nullopt}, [&](UsageResult r) {
            ++calls;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            result = r;
        });
        EXPECT_EQ(calls, 0) << "completion ran inside fetch";
        EXPECT_TRUE(zvtest::waitUntil([&] { return calls > 0; }, 10s));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        return result;
    }
};

QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

UsageMetric metric(double all, const QString& text, std::optional<double> sonnet = {},
                   std::optional<double> opus = {})
{
    return {all, sonnet, opus, text};
}

} // namespace

TEST(ClaudeWebUsageProvider, AskTheOrganizationsUsageWithTheSession)
{
    Fixture f;
    f.server.respond(200, "{}");
    const UsageResult r = f.fetch("org/with?odd#chars and..", "sk-ant-sid01-XYZ");
    ASSERT_EQ(f.server.requests.size(), 1);
    const webtest::Request& req = f.server.requests[0];
    EXPECT_EQ(req.target, "/api/organizations/org%2Fwith%3Fodd%23chars%20and../usage");
    EXPECT_EQ(req.value("Cookie"), "sessionKey=sk-ant-sid01-XYZ");
    ASSERT_TRUE(r.isSuccess());
    // An object with none of the fields: shares 0, no reset texts, credit 0 of 0.
    AccountUsage empty;
    empty.ok = true;
    EXPECT_EQ(r.usage, empty);
}

TEST(ClaudeWebUsageProvider, DotSegmentsAndEmptyOrganizationsAreRefusedBeforeAnyRequest)
{
    Fixture f;
    f.server.respond(200, "{}");
    for (const QString id : {"", ".", ".."}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(ClaudeWebUsageProvider::usagePath(id).has_value());
        EXPECT_EQ(f.fetch(id).kind, UsageResult::Kind::failure);
    }
    EXPECT_TRUE(f.server.requests.isEmpty());
    EXPECT_EQ(ClaudeWebUsageProvider::usagePath("..."), "/organizations/.../usage");
    EXPECT_EQ(ClaudeWebUsageProvider::usagePath("../x"), "/organizations/..%2Fx/usage");
}

TEST(ClaudeWebUsageProvider, MissingCredentialFailsLaterOnTheMainThread)
{
    Fixture f;
    EXPECT_EQ(f.fetchAccount("nobody").kind, UsageResult::Kind::failure);
    EXPECT_TRUE(f.server.requests.isEmpty());
}

TEST(ClaudeWebUsageProvider, UnsafeSessionKeyIsNotSent)
{
    Fixture f;
    f.server.respond(200, "{}");
    EXPECT_EQ(f.fetch("org-1", "abc; other=1").kind, UsageResult::Kind::failure);
    EXPECT_EQ(f.fetch("org-1", "abc\r\nX: 1").kind, UsageResult::Kind::failure);
    EXPECT_TRUE(f.server.requests.isEmpty());
}

TEST(ClaudeWebUsageProvider, StatusesAndBodies)
{
    Fixture f;
    struct Case {
        int status;
        QByteArray body;
        UsageResult::Kind kind;
    };
    const Case cases[] = {
        {401, "{}", UsageResult::Kind::authExpired}, {403, "<html>no</html>", UsageResult::Kind::authExpired},
        {429, "{}", UsageResult::Kind::failure},     {500, "{}", UsageResult::Kind::failure},
        {404, "", UsageResult::Kind::failure},       {200, "", UsageResult::Kind::failure},
        {200, "[1]", UsageResult::Kind::failure},    {200, "{\"five_hour\":", UsageResult::Kind::failure},
        {200, "{}", UsageResult::Kind::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        f.server.respond(c.status, c.body);
        EXPECT_EQ(f.fetch().kind, c.kind);
    }
}

TEST(ClaudeWebUsageProvider, TransportFailureIsAFailure)
{
    quint16 closedPort = 0;
    {
        webtest::Server gone;
        closedPort = gone.port();
    }
    ClaudeWebUsageProvider provider(ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, QString("http://127.0.0.1:%1").arg(closedPort)),
                                    [](const QString&) { return ClaudeCredential{"k", "org", "Org"}; });
    std::optional<UsageResult> result;
    provider.fetch(AnthropicAccount{"a", "A", "#000000", "", std::nullopt}, [&](UsageResult r) { result = r; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 10s));
    EXPECT_EQ(result->kind, UsageResult::Kind::failure);
}

TEST(ClaudeWebUsageProvider, MapsAUsageDocument)
{
    Fixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Margins keep the texts stable however long the round trip takes.
    const QJsonObject doc{
        {"five_hour", QJsonObject{{"utilization", 37}, {"resets_at", iso(now.addSecs(2 * 3600 + 5 * 60 + 30))}}},
        {"seven_day", QJsonObject{{"utilization", 0.42}, {"reset_at", iso(now.addSecs(150 * 3600 + 1800))}}},
        {"seven_day_sonnet", QJsonObject{{"utilization_pct", 80}}},
        {"seven_day_opus", QJsonValue::Null},
        {"extra_usage", QJsonObject{{"current_spending", 12.5}, {"extra_used", 4}}},
        {"features", QJsonArray{QJsonObject{{"name", "Research"}, {"used", 1}, {"limit", 5}}}},
    };
    f.server.respond(200, QJsonDocument(doc).toJson());
    const UsageResult r = f.fetch();
    ASSERT_TRUE(r.isSuccess());
    AccountUsage expected;
    expected.session = metric(0.37, "resets in 2h 5m");
    expected.weekly = metric(0.42, "resets in 150h 29m", 0.8, std::nullopt);
    expected.credit = {12.5, 0, 0};
    expected.ok = true;
    EXPECT_EQ(r.usage, expected);
    EXPECT_TRUE(r.usage.features.isEmpty());
}

TEST(ClaudeWebUsageProvider, ShareRule)
{
    struct Case {
        const char* window;
        double share;
    };
    const Case cases[] = {
        {R"({"utilization":0.42})", 0.42},
        {R"({"utilization":1.0})", 1.0},
        {R"({"utilization":1.3})", 1.0},
        {R"({"utilization":1.5})", 1.0},
        {R"({"utilization":1.6})", 0.016},
        {R"({"utilization":37})", 0.37},
        {R"({"utilization":250})", 1.0},
        {R"({"utilization":-0.2})", 0.0},
        {R"({"utilization":"50"})", 0.0},
        {R"({"utilization":null,"utilization_pct":80})", 0.0},
        {R"({"utilization_pct":80})", 0.8},
        {R"({"utilization_pct":0.5})", 0.5},
        {R"({})", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const QJsonObject window = QJsonDocument::fromJson(c.window).object();
        EXPECT_NEAR(ClaudeWebUsageProvider::fraction(window), c.share, 1e-12);
    }
    EXPECT_EQ(ClaudeWebUsageProvider::fraction(QJsonValue(42)), 0.0);
    EXPECT_EQ(ClaudeWebUsageProvider::fraction(QJsonValue()), 0.0);
}

TEST(ClaudeWebUsageProvider, SonnetAndOpusWindowsAndCredit)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* doc;
        std::optional<double> sonnet, opus;
        CreditUsage credit;
    };
    const Case cases[] = {
        {R"({"seven_day_sonnet":null})", std::nullopt, std::nullopt, {}},
        {R"({"seven_day_sonnet":{}})", 0.0, std::nullopt, {}},
        {R"({"seven_day_sonnet":{"utilization":12},"seven_day_opus":{"utilization":0.5}})", 0.12, 0.5, {}},
        {R"({"seven_day_opus":[1],"seven_day_sonnet":5})", std::nullopt, std::nullopt, {}},
        {R"({"extra_usage":{"current_spending":12.5}})", {}, {}, {12.5, 0, 0}},
        {R"({"extra_usage":{"current_spending":3,"budget_limit":20,"extra_used":9}})", {}, {}, {3, 20, 0}},
        {R"({"extra_usage":{"current_spending":"3","budget_limit":null}})", {}, {}, {0, 0, 0}},
        {R"({"extra_usage":[3,20]})", {}, {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        const AccountUsage u = ClaudeWebUsageProvider::usage(QJsonDocument::fromJson(c.doc).object(), now);
        EXPECT_EQ(u.weekly.sonnetOnly, c.sonnet);
        EXPECT_EQ(u.weekly.opusOnly, c.opus);
        EXPECT_EQ(u.credit, c.credit);
        EXPECT_FALSE(u.session.sonnetOnly.has_value());
        EXPECT_FALSE(u.session.opusOnly.has_value());
        EXPECT_TRUE(u.features.isEmpty());
        EXPECT_TRUE(u.ok);
    }
}

TEST(ClaudeWebUsageProvider, ResetTexts)
{
    const QDateTime now = QDateTime::fromString("2026-03-01T12:00:00.000Z", Qt::ISODateWithMs);
    ASSERT_TRUE(now.isValid());
    struct Case {
        const char* window;
        QString text;
    };
    const Case cases[] = {
        {R"({"resets_at":"2026-03-01T14:05:30.000Z"})", "resets in 2h 5m"},
        {R"({"resets_at":"2026-03-01T12:00:30Z"})", "resets in 0m"},
        {R"({"resets_at":"2026-03-01T13:00:30Z"})", "resets in 1h 0m"},
        {R"({"resets_at":"2026-03-01T12:59:59.999Z"})", "resets in 59m"},
        {R"({"resets_at":"2026-03-01T13:00:00Z"})", "resets in 1h 0m"},
        {R"({"resets_at":"2026-03-07T18:10:00Z"})", "resets in 150h 10m"},
        {R"({"resets_at":"2026-03-01T12:00:00Z"})", "resetting\u2026"},
        {R"({"resets_at":"2026-03-01T11:00:00Z"})", "resetting\u2026"},
        {R"({"resets_at":"2026-03-01T14:00:00+02:00"})", "resetting\u2026"},
        {R"({"resets_at":"2026-03-01T10:30:00-02:00"})", "resets in 30m"},
        {R"({"resets_at":"2026-03-01t13:00:00.5z"})", "resets in 1h 0m"},
        {R"({"resets_at":"2026-03-01T12:10:00.123456+00:00"})", "resets in 10m"},
        {R"({"resets_at":5,"reset_at":"2026-03-01T12:20:00Z"})", "resets in 20m"},
        {R"({"resets_at":"2026-03-01T12:20:00Z","reset_at":"2026-03-01T15:00:00Z"})", "resets in 20m"},
        {R"({"resets_at":"bad","reset_at":"2026-03-01T15:00:00Z"})", ""},
        {R"({"resets_at":"2026-03-02"})", ""},
        {R"({"resets_at":"2026-03-01T13:00:00"})", ""},
        {R"({"resets_at":"2026-03-01 13:00:00Z"})", ""},
        {R"({"resets_at":"2026-03-01T13:00Z"})", ""},
        {R"({"resets_at":"2026-03-01T13:00:00.Z"})", ""},
        {R"({"resets_at":"2026-02-30T13:00:00Z"})", ""},
        {R"({"resets_at":"2026-03-01T24:00:00Z"})", ""},
        {R"({"resets_at":"2026-03-01T13:00:00+0100"})", ""},
        {R"({"resets_at":" 2026-03-01T13:00:00Z"})", ""},
        {R"({"resets_at":"2026-03-01T13:00:00Z\n"})", ""},
        {"{\"resets_at\":\"\u0662\u0660\u0662\u0666-03-01T13:00:00Z\"}", ""},
        {R"({"resets_at":"2026-03-01T23:59:60Z"})", "resets in 12h 0m"},
        {R"({"resets_at":null})", ""},
        {R"({})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(ClaudeWebUsageProvider::resetText(QJsonDocument::fromJson(c.window).object(), now), c.text);
    }
    EXPECT_EQ(ClaudeWebUsageProvider::resetText(QJsonValue("2026-03-01T13:00:00Z"), now), "");
}

TEST(ClaudeWebUsageProvider, ResetTextsMeasuredAtFetchTime)
{
    Fixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject doc{
        {"five_hour", QJsonObject{{"utilization", 0.1}, {"resets_at", iso(now.addSecs(30))}}},
        {"seven_day", QJsonObject{{"utilization", 0.2}, {"resets_at", iso(now.addSecs(3630))}}},
    };
    f.server.respond(200, QJsonDocument(doc).toJson());
    UsageResult r = f.fetch();
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.usage.session.resetText, "resets in 0m");
    EXPECT_EQ(r.usage.weekly.resetText, "resets in 1h 0m");

    const QJsonObject past{{"five_hour", QJsonObject{{"resets_at", iso(now.addSecs(-5))}}}};
    f.server.respond(200, QJsonDocument(past).toJson());
    r = f.fetch();
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.usage.session.resetText, QString::fromUtf8("resetting\xE2\x80\xA6"));
}

TEST(ClaudeWebUsageProvider, ConcurrentFetchesEachGetTheirOwnAccount)
{
    Fixture f;
    f.server.setHandler([](const webtest::Request& r) {
        const double share = r.target.contains("/org-a/") ? 0.25 : 0.75;
        return webtest::Response{200, QJsonDocument(QJsonObject{{"five_hour", QJsonObject{{"utilization", share}}}}).toJson(), {}};
    });
    f.credentials["A"] = {"ka", "org-a", "A"};
    f.credentials["B"] = {"kb", "org-b", "B"};
    std::map<QString, UsageResult> results;
    for (const QString id : {"A", "B"})
        f.provider.fetch(AnthropicAccount{id, id, "#000000", "", std::nullopt},
                         [&results, id](UsageResult r) { results[id] = r; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return results.size() == 2; }, 10s));
    EXPECT_DOUBLE_EQ(results["A"].usage.session.allModels, 0.25);
    EXPECT_DOUBLE_EQ(results["B"].usage.session.allModels, 0.75);
    ASSERT_EQ(f.server.requests.size(), 2);
    for (const webtest::Request& r : f.server.requests)
        EXPECT_EQ(r.value("Cookie"), r.target.contains("/org-a/") ? "sessionKey=ka" : "sessionKey=kb");
}

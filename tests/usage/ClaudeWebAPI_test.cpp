#include "usage/claude/ClaudeWebAPI.h"

#include "TestSupport.h"
#include "WebTestServer.h"

#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

const char* const kSafari =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Safari/605.1.15";

ClaudeWebAPI apiFor(const webtest::Server& server)
{
    return ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin());
}

ClaudeWebAPI::JSONResult getJSON(const ClaudeWebAPI& api, const QString& path, const QString& key)
{
    std::optional<ClaudeWebAPI::JSONResult> result;
    api.getJSON(path, key, [&](ClaudeWebAPI::JSONResult r) { result = std::move(r); });
    EXPECT_FALSE(result.has_value()) << "completion ran inside the call";
    EXPECT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(ClaudeWebAPI::JSONResult{});
}

ClaudeWebAPI::OrganizationsResult organizations(const ClaudeWebAPI& api, const QString& key)
{
    std::optional<ClaudeWebAPI::OrganizationsResult> result;
    api.organizations(key, [&](ClaudeWebAPI::OrganizationsResult r) { result = std::move(r); });
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 10s));
    return result.value_or(ClaudeWebAPI::OrganizationsResult{});
}

} // namespace

TEST(ClaudeWebAPI, ServiceOriginIsAFixedHttpsOrigin)
{
    EXPECT_EQ(ClaudeWebAPI().origin(), ClaudeWebAPI::serviceOrigin());
    EXPECT_TRUE(ClaudeWebAPI::serviceOrigin().startsWith("https://"));
    EXPECT_FALSE(ClaudeWebAPI::serviceOrigin().endsWith("/"));
}

TEST(ClaudeWebAPI, RequestCarriesTheFiveHeadersInOrderAndNothingElseOfOurs)
{
    webtest::Server server;
    ASSERT_TRUE(server.listening());
    // The first answer sets a cookie; it must not come back with the next request.
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, "[]", {{"Set-Cookie", "tracker=1; Path=/"}}};
    });
    const ClaudeWebAPI api = apiFor(server);

    const auto first = getJSON(api, "/organizations", "sk-ant-sid01-abc_DEF");
    ASSERT_FALSE(first.error.has_value()) << qPrintable(first.error->description());
    EXPECT_TRUE(first.value.isArray());
    getJSON(api, "/organizations", "sk-ant-sid01-abc_DEF");
    ASSERT_EQ(server.requests.size(), 2);

    for (const webtest::Request& r : server.requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/api/organizations");
        EXPECT_EQ(r.values("Cookie"), QList<QByteArray>{"sessionKey=sk-ant-sid01-abc_DEF"});
        EXPECT_EQ(r.value("Accept"), "application/json");
        EXPECT_EQ(r.values("User-Agent"), QList<QByteArray>{kSafari});
        EXPECT_EQ(r.value("Referer"), server.origin().toUtf8());
        EXPECT_EQ(r.value("Origin"), server.origin().toUtf8());
        const int cookie = r.indexOf("Cookie"), accept = r.indexOf("Accept"), agent = r.indexOf("User-Agent"),
                  referer = r.indexOf("Referer"), origin = r.indexOf("Origin");
        EXPECT_LT(cookie, accept);
        EXPECT_LT(accept, agent);
        EXPECT_LT(agent, referer);
        EXPECT_LT(referer, origin);
    }

    const auto req = api.request("/organizations", "k");
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->transferTimeout(), 60000);
    EXPECT_EQ(req->attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::SameOriginRedirectPolicy));
    EXPECT_EQ(req->url().toString(), server.origin() + "/api/organizations");
    EXPECT_TRUE(req->sslConfiguration().peerVerifyMode() == QSslSocket::AutoVerifyPeer ||
                req->sslConfiguration().peerVerifyMode() == QSslSocket::VerifyPeer);
}

TEST(ClaudeWebAPI, PercentEncodedPathArrivesUnchanged)
{
    webtest::Server server;
    server.respond(200, "{}");
    getJSON(apiFor(server), "/organizations/a%2Fb%3Fc%23d%20e/usage", "k");
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/api/organizations/a%2Fb%3Fc%23d%20e/usage");
}

TEST(ClaudeWebAPI, SessionKeyOutsideCookieOctetsIsNeverSent)
{
    webtest::Server server;
    server.respond(200, "{}");
    const ClaudeWebAPI api = apiFor(server);
    const QStringList bad = {"a;b=c", "a b", "a\r\nX-Injected: 1", "a\"b", "a,b", "a\\b", "a\tb",
                             QString("a") + QChar(0x7F), QString::fromUtf8("cl\xC3\xA9")};
    for (const QString& key : bad) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(api.request("/organizations", key).has_value());
        const auto r = getJSON(api, "/organizations", key);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::request);
    }
    EXPECT_TRUE(server.requests.isEmpty());

    // Every cookie octet is allowed, punctuation included.
    const QString good = "sk-ant_01!#$%&'()*+-./:<=>?@[]^_`{|}~";
    EXPECT_TRUE(ClaudeWebAPI::isCookieValue(good));
    const auto ok = getJSON(api, "/organizations", good);
    EXPECT_FALSE(ok.error.has_value());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].value("Cookie"), "sessionKey=" + good.toLatin1());
}

TEST(ClaudeWebAPI, RedirectToAnotherPortIsNotFollowedWithTheCookie)
{
    webtest::Server elsewhere;
    elsewhere.respond(200, "{}");
    webtest::Server server;
    const QByteArray target = (elsewhere.origin() + "/api/organizations").toUtf8();
    server.setHandler([target](const webtest::Request&) {
        return webtest::Response{302, "", {{"Location", target}}};
    });
    const auto r = getJSON(apiFor(server), "/organizations", "secret-session");
    ASSERT_EQ(server.requests.size(), 1);
    ASSERT_TRUE(r.error.has_value());
    // Not followed at all: the caller sees the redirect itself.
    EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::http);
    EXPECT_EQ(r.error->api.status, 302);
    QTest::qWait(100);
    for (const webtest::Request& req : elsewhere.requests)
        EXPECT_TRUE(req.values("Cookie").isEmpty());
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

TEST(ClaudeWebAPI, SameOriginRedirectIsFollowed)
{
    webtest::Server server;
    server.setHandler([](const webtest::Request& r) {
        if (r.target == "/api/old")
            return webtest::Response{302, "", {{"Location", "/api/new"}}};
        return webtest::Response{200, "{\"moved\":true}", {}};
    });
    const auto r = getJSON(apiFor(server), "/old", "k");
    ASSERT_FALSE(r.error.has_value());
    EXPECT_TRUE(r.value.toObject().value("moved").toBool());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].value("Cookie"), "sessionKey=k");
}

TEST(ClaudeWebAPI, UnsuccessfulStatusesBecomeHttpErrors)
{
    webtest::Server server;
    const ClaudeWebAPI api = apiFor(server);
    struct Case {
        int status;
        QByteArray body;
        QString text;
    };
    const Case cases[] = {
        {401, "{\"error\":\"unauthorized\"}", "{\"error\":\"unauthorized\"}"},
        {403, "<b>forbidden</b>", "<b>forbidden</b>"},
        {429, "slow down", "slow down"},
        {500, "", ""},
        {500, "\xff\xfe broken \xc3", ""},  // not UTF-8: no text at all
        {404, "caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        {418, "50% %1 %2 %L3", "50% %1 %2 %L3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.respond(c.status, c.body);
        const auto r = getJSON(api, "/organizations", "k");
        ASSERT_TRUE(r.error.has_value());
        ASSERT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::http);
        EXPECT_EQ(r.error->api.status, c.status);
        EXPECT_EQ(r.error->api.body, c.text);
        EXPECT_EQ(r.error->description(), "HTTP " + QString::number(c.status) + ": " + c.text);
    }
}

TEST(ClaudeWebAPI, ErrorDescriptionKeepsTheFirst160Characters)
{
    webtest::Server server;
    const ClaudeWebAPI api = apiFor(server);

    QByteArray html = "<html><body>";
    for (int i = 0; html.size() < 1000; ++i)
        html += char('a' + i % 26);
    html.truncate(1000);
    server.respond(403, html);
    auto r = getJSON(api, "/organizations", "k");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->api.body.size(), 1000);
    EXPECT_EQ(r.error->description(), "HTTP 403: " + QString::fromLatin1(html.left(160)));

    // Characters as the user sees them: "e" + combining acute is one of them.
    QByteArray combined;
    for (int i = 0; i < 200; ++i)
        combined += "e\xcc\x81";
    server.respond(500, combined);
    r = getJSON(api, "/organizations", "k");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->description(), "HTTP 500: " + QString::fromUtf8(combined.left(160 * 3)));
}

TEST(ClaudeWebAPI, SuccessfulBodiesMustBeJsonObjectsOrArrays)
{
    webtest::Server server;
    const ClaudeWebAPI api = apiFor(server);
    struct Case {
        int status;
        QByteArray body;
        bool ok;
    };
    const Case cases[] = {
        {200, "", false}, {200, "not json", false}, {200, "42", false}, {204, "", false},
        {200, "{\"a\":1}", true}, {201, "[1,2]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.respond(c.status, c.body);
        const auto r = getJSON(api, "/organizations", "k");
        if (c.ok) {
            EXPECT_FALSE(r.error.has_value());
            EXPECT_TRUE(r.value.isObject() || r.value.isArray());
        } else {
            ASSERT_TRUE(r.error.has_value());
            EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::json);
            EXPECT_FALSE(r.error->message.isEmpty());
        }
    }
}

TEST(ClaudeWebAPI, TransportFailureIsPassedOn)
{
    quint16 closedPort = 0;
    {
        webtest::Server gone;
        closedPort = gone.port();
    }
    const ClaudeWebAPI api(ClaudeWebAPI::ForTesting{}, QString("http://127.0.0.1:%1").arg(closedPort));
    const auto r = getJSON(api, "/organizations", "k");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::transport);
    EXPECT_EQ(r.error->network, QNetworkReply::ConnectionRefusedError);
}

// An answer past the cap is cut off, whether it announces its length or
// just keeps coming until the connection closes; one just under it arrives.
TEST(ClaudeWebAPI, AnswersPastTheCapAreCutOff)
{
    webtest::Server server;
    const ClaudeWebAPI api = apiFor(server);
    const qint64 cap = ClaudeWebAPI::maxReplyBytes;
    auto jsonOf = [](qint64 size) {
        QByteArray b = "[\"";
        b += QByteArray(size - 4, 'x');
        return b + "\"]";
    };
    for (bool withoutLength : {false, true}) {
        SCOPED_TRACE(withoutLength ? "until the connection closes" : "with a length");
        server.setHandler([&](const webtest::Request&) {
            return webtest::Response{200, jsonOf(cap + 1), {}, withoutLength};
        });
        const auto big = getJSON(api, "/organizations", "k");
        ASSERT_TRUE(big.error.has_value());
        EXPECT_EQ(big.error->kind, ClaudeWebAPI::Error::Kind::transport);
        EXPECT_FALSE(big.error->message.isEmpty());

        server.setHandler([&](const webtest::Request&) {
            return webtest::Response{200, jsonOf(cap), {}, withoutLength};
        });
        const auto fits = getJSON(api, "/organizations", "k");
        EXPECT_FALSE(fits.error.has_value()) << fits.error->description().toStdString();
        EXPECT_TRUE(fits.value.isArray());
    }
}

// A chunked answer far past the cap is read only a window at a time and
// dropped as soon as it passes the cap: the server gets to send the cap and
// what the socket buffers hold, not the whole body.
TEST(ClaudeWebAPI, ChunkedAnswerPastTheCapEndsTheTransferEarly)
{
    webtest::StreamServer server(qint64(1) << 30);
    const ClaudeWebAPI api(ClaudeWebAPI::ForTesting{}, server.origin());
    std::optional<ClaudeWebAPI::JSONResult> result;
    api.getJSON("/organizations", "k", [&](ClaudeWebAPI::JSONResult r) { result = std::move(r); });
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value() && server.ended(); }, 90s));
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(result->error->kind, ClaudeWebAPI::Error::Kind::transport);
    EXPECT_EQ(result->error->message, "The answer is too large.");
    EXPECT_GT(server.sent(), ClaudeWebAPI::maxReplyBytes);
    EXPECT_LT(server.sent(), ClaudeWebAPI::maxReplyBytes + (qint64(16) << 20))
        << "the whole body went out: " << server.sent() << " bytes";
}

// A body trickled a byte at a time never lets the transfer time-out fire:
// the request still ends at its deadline (shortened here).
TEST(ClaudeWebAPI, TrickledAnswerEndsAtTheDeadline)
{
    webtest::Server server;
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, QByteArray(100, ' ') + "[]", {}, false, 50};
    });
    // The whole body takes five seconds; the deadline is one.
    const ClaudeWebAPI api(ClaudeWebAPI::ForTesting{}, server.origin(), 1s);
    const auto r = getJSON(api, "/organizations", "k");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::transport);
    EXPECT_EQ(r.error->network, QNetworkReply::TimeoutError);
}

TEST(ClaudeWebAPI, PathThatFormsNoUrlSendsNothing)
{
    const ClaudeWebAPI api(ClaudeWebAPI::ForTesting{}, "http://127.0.0.1:1");
    EXPECT_FALSE(api.request("/a b%zz", "k").has_value());
    const ClaudeWebAPI noHost(ClaudeWebAPI::ForTesting{}, "not an origin");
    const auto r = getJSON(noHost, "/organizations", "k");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, ClaudeWebAPI::Error::Kind::request);
}

TEST(ClaudeWebAPI, OrganizationShapes)
{
    webtest::Server server;
    const ClaudeWebAPI api = apiFor(server);
    using Orgs = QList<ClaudeWebAPI::Organization>;
    struct Case {
        QByteArray body;
        Orgs expected;
    };
    const Case cases[] = {
        {R"([{"uuid":"u1","name":"First"},{"name":"No id"},{"uuid":"u3"}])", {{"u1", "First"}, {"u3", "u3"}}},
        {R"([{"uuid":"u1","name":7},{"uuid":5,"name":"x"},{"uuid":"<i>u2</i>","name":"<b>Bold</b>"}])",
         {{"u1", "u1"}, {"<i>u2</i>", "<b>Bold</b>"}}},
        {R"({"uuid":"u1","name":"Single"})", {}},
        {R"(["u1","u2"])", {}},
        {R"([{"uuid":"u1"},"u2"])", {}},
        {R"([])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.respond(200, c.body);
        const auto r = organizations(api, "k");
        EXPECT_FALSE(r.error.has_value());
        EXPECT_EQ(r.organizations, c.expected);
    }
    EXPECT_EQ(server.requests.last().target, "/api/organizations");

    server.respond(401, "expired");
    const auto refused = organizations(api, "k");
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->api.status, 401);
    EXPECT_TRUE(refused.organizations.isEmpty());
}

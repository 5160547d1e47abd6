/*
 * Tests WANIPFetcher in two layers. addressFromAnswer judges one HTTP status and body. fetch asks
 * the endpoints in list order from a start index, stops at the first accepted address, and calls
 * its completion exactly once, on the main thread, with that address or nothing. Local test
 * servers stand in for the public services and record each request they receive, so the tests can
 * check which endpoints were asked and how.
 */
#include "network/WANIPFetcher.h"

#include "TestSupport.h"
#include "../usage/WebTestServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// This records what the completion saw: how many times it ran, whether every run was on the main
// thread, and the last result.
struct Outcome {
    int calls = 0;
    bool onMainThread = true;
    std::optional<QString> address;
};

Outcome fetchFrom(const QList<QUrl>& endpoints, int from = 0)
{
    // The outcome is shared with the completion, so it stays valid even if the completion runs
    // after this frame returns.
    auto out = std::make_shared<Outcome>();
    WANIPFetcher::fetch(endpoints, from, [out](std::optional<QString> a) {
        ++out->calls;
        out->onMainThread = out->onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        out->address = std::move(a);
    });
    // The completion must not run during fetch itself; it has to come from the event loop
    // afterwards.
    EXPECT_EQ(out->calls, 0) << "completion ran before fetch returned";
    zvtest::waitUntil([&] { return out->calls > 0; }, 20000ms);
    // The extra 100 ms of event processing gives a second completion call the chance to show up in
    // calls.
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(out->onMainThread);
    return *out;
}

// A port on 127.0.0.1 where nothing listens.
QUrl refusedUrl()
{
    // Listening on port 0 lets the system pick a free port; closing it right away leaves a port
    // with nothing behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

TEST(PublicIP, TheServicesAreTwoHttpsEndpoints)
{
    // The list holds two HTTPS endpoints; the first uses the root path and the second "/ip".
    const QList<QUrl> e = WANIPFetcher::endpoints();
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].scheme(), "https");
    EXPECT_EQ(e[0].path(), "/");
    EXPECT_EQ(e[1].scheme(), "https");
    EXPECT_EQ(e[1].path(), "/ip");
}

TEST(PublicIP, AnHtmlPageFallsThroughToTheSecondService)
{
    webtest::Server first, second;
    ASSERT_TRUE(first.listening() && second.listening());
    first.respond(200, "<html><body>Service unavailable</body></html>");
    second.respond(200, "203.0.113.7\n");
    // The first server answers 200, but the body is an HTML page rather than an address, so fetch
    // must go on to the second.
    const Outcome got = fetchFrom({QUrl(first.origin() + "/"), QUrl(second.origin() + "/ip")});
    EXPECT_EQ(got.address, QString("203.0.113.7"));
    ASSERT_EQ(first.requests.size(), 1);
    ASSERT_EQ(second.requests.size(), 1);
    EXPECT_EQ(first.requests[0].method, "GET");
    EXPECT_EQ(first.requests[0].target, "/");
    EXPECT_EQ(second.requests[0].target, "/ip");
    EXPECT_EQ(first.requests[0].value("User-Agent"), "curl/8");
    EXPECT_EQ(second.requests[0].value("User-Agent"), "curl/8");
    // No Cookie header is sent to the second service.
    EXPECT_TRUE(second.requests[0].values("Cookie").isEmpty());
}

// An answer that never ends (chunked) is dropped once past its small cap,
// long before the server has sent it, and the next service is asked.
TEST(PublicIP, AnEndlessAnswerIsCutOffEarly)
{
    // The stream server offers up to 1 << 30 bytes of chunked body.
    webtest::StreamServer endless(qint64(1) << 30);
    webtest::Server second;
    second.respond(200, "198.51.100.1");
    const Outcome got = fetchFrom({QUrl(endless.origin() + "/"), QUrl(second.origin() + "/")});
    EXPECT_EQ(got.address, QString("198.51.100.1"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return endless.ended(); }, 90s));
    // Fewer than 16 MiB going out shows the client dropped the connection early instead of reading
    // the whole body.
    EXPECT_LT(endless.sent(), qint64(16) << 20) << "the whole body went out";
}

TEST(PublicIP, TheFirstGoodAnswerWinsAndTheStartIndexCounts)
{
    webtest::Server first, second;
    first.respond(200, "2001:db8::42");
    second.respond(200, "198.51.100.1");
    // The first answer is accepted, so the second server is never contacted.
    EXPECT_EQ(fetchFrom({QUrl(first.origin() + "/"), QUrl(second.origin() + "/ip")}).address, QString("2001:db8::42"));
    EXPECT_EQ(second.requests.size(), 0);
    // Start index 1 skips the first endpoint. An index of 5 is past the end of a one-entry list,
    // which gives nothing.
    EXPECT_EQ(fetchFrom({QUrl(first.origin() + "/"), QUrl(second.origin() + "/ip")}, 1).address,
              QString("198.51.100.1"));
    EXPECT_EQ(fetchFrom({QUrl(first.origin() + "/")}, 5).address, std::nullopt);
}

TEST(PublicIP, FailuresGiveNothing)
{
    webtest::Server broken;
    broken.respond(500, "198.51.100.1");
    // Unreachable, then a server error whose body happens to be an address.
    const Outcome got = fetchFrom({refusedUrl(), QUrl(broken.origin() + "/ip")});
    // The refused connection moves on to the second endpoint, whose 500 answer is rejected even
    // though its body is an address.
    EXPECT_EQ(got.address, std::nullopt);
    EXPECT_EQ(broken.requests.size(), 1);
    // An empty endpoint list still gives one completion, with nothing.
    EXPECT_EQ(fetchFrom({}).address, std::nullopt);
}

TEST(PublicIP, OnlyA2xxAnswerHoldingOneAddressIsAccepted)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> address;
    } cases[] = {
        {200, "192.0.2.1\n", "192.0.2.1"},
        {200, " \t2001:db8::1\r\n", "2001:db8::1"},
        {200, "::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {204, "192.0.2.1", "192.0.2.1"},
        {500, "192.0.2.1", std::nullopt},
        {301, "192.0.2.1", std::nullopt},
        {404, "192.0.2.1", std::nullopt},
        {200, "", std::nullopt},
        {200, "   \n", std::nullopt},
        {200, "deadbeef", std::nullopt},     // hex digits, but no address
        {200, "1.2.3", std::nullopt},
        {200, "127.1", std::nullopt},
        {200, "256.1.1.1", std::nullopt},
        {200, "1.2.3.4.5", std::nullopt},
        {200, "1:2:3", std::nullopt},
        {200, "192.0.2.1 extra", std::nullopt},
        {200, "<html>192.0.2.1</html>", std::nullopt},
        {200, "\xef\xbc\x91.2.3.4", std::nullopt}, // a full-width digit
        {200, "192.0.2.1\xff", std::nullopt},       // not UTF-8
        {200, QByteArray(46, '1'), std::nullopt},
        // The longest address text there is: 45 characters.
        {200, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"},
    };
    // The rows show the rules. Any 2xx status, even 204, counts; 3xx, 4xx and 5xx do not.
    // Surrounding whitespace is trimmed. The body must be exactly one full IPv4 or IPv6 address in
    // ASCII, so short forms like "127.1" and extra text are rejected. The length limit is 45
    // characters: 46 fails, 45 passes.
    for (const Case& c : cases)
        EXPECT_EQ(WANIPFetcher::addressFromAnswer(c.status, c.body), c.address) << c.status << " " << c.body.toStdString();
}

} // namespace

/*
 * Tests TailscaleProbe in three layers. statusFromJson turns status JSON into a TailscaleStatus or
 * nothing. binaryPath picks the first usable candidate path. fetch runs that candidate with
 * "status --json" under a time-out and hands the parsed result to a completion exactly once, on
 * the main thread. Shell scripts in a temporary folder stand in for installed tools; each records
 * its process id and arguments so the tests can check what was run and whether it has ended.
 */
#include "network/TailscaleProbe.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// A full status whose top-level address list differs from Self's. The expected result uses Self's
// list and picks its IPv4 entry even though an IPv6 entry comes first.
const QByteArray kRunning = R"({
  "Version": "1.62.0",
  "BackendState": "Running",
  "TailscaleIPs": ["100.64.0.9"],
  "Self": {
    "HostName": "laptop",
    "DNSName": "laptop.tail1234.ts.net.",
    "TailscaleIPs": ["fd7a:115c:a1e0::9", "100.101.102.103"],
    "Online": true
  }
})";

TEST(Tailscale, ReadsTheStatusObject)
{
    // The fields of TailscaleStatus are, in order: name, IPv4 address or none, backend state, and
    // online.
    struct Case {
        const char* what;
        QByteArray json;
        std::optional<TailscaleStatus> status;
    } cases[] = {
        {"running: final dot removed, the IPv4 address taken even after an IPv6 one", kRunning,
         TailscaleStatus{"laptop.tail1234.ts.net", "100.101.102.103", "Running", true}},
        {"stopped", R"({"BackendState":"Stopped","Self":{"DNSName":"box.ts.net.","TailscaleIPs":["100.1.2.3"],"Online":false}})",
         TailscaleStatus{"box.ts.net", "100.1.2.3", "Stopped", false}},
        {"not logged in: no name, no address", R"({"BackendState":"NeedsLogin","Self":{"DNSName":"","TailscaleIPs":null,"Online":false}})",
         std::nullopt},
        {"only IPv6 and no name", R"({"BackendState":"Running","Self":{"DNSName":"","TailscaleIPs":["fd7a::1"]}})",
         std::nullopt},
        {"no state: Unknown; Online not a boolean: offline", R"({"Self":{"DNSName":"a.b.","Online":"yes"}})",
         TailscaleStatus{"a.b", std::nullopt, "Unknown", false}},
        {"only one final dot goes", R"({"BackendState":"Running","Self":{"DNSName":"a..","TailscaleIPs":["100.0.0.1"]}})",
         TailscaleStatus{"a.", "100.0.0.1", "Running", false}},
        {"an address list with a non-text counts as empty", R"({"BackendState":"Running","Self":{"DNSName":"n","TailscaleIPs":["100.0.0.1",5]}})",
         TailscaleStatus{"n", std::nullopt, "Running", false}},
        {"state not a text", R"({"BackendState":3,"Self":{"DNSName":"n"}})", TailscaleStatus{"n", std::nullopt, "Unknown", false}},
        {"no Self", R"({"BackendState":"Running"})", std::nullopt},
        {"Self not an object", R"({"BackendState":"Running","Self":[1]})", std::nullopt},
        {"top level a list", R"([{"BackendState":"Running"}])", std::nullopt},
        {"garbage", "tailscaled is not running\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // The rows show that a status needs at least a name or an IPv4 address; with neither, or with
    // Self missing or not an object, the result is empty. Exactly one final dot is cut from the
    // name. A state that is missing or not text becomes "Unknown". Online must be a real boolean,
    // otherwise it counts as false. One non-text entry makes the whole address list count as
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TailscaleProbe::statusFromJson(c.json), c.status);
    }
}

// Tools in a temporary folder standing in for the install locations.
class FakeInstall {
public:
    // The script writes its shell pid to name.pid and its arguments, one per line, to name.args,
    // then runs body. A body that uses exec keeps that pid, so the pid file names the process that
    // is actually waiting.
    QString tool(const QString& name, const QByteArray& body)
    {
        const QString path = dir_.filePath(name);
        zvtest::writeFile(path, "#!/bin/sh\necho \"$$\" > '" + path.toUtf8() + ".pid'\nprintf '%s\\n' \"$@\" > '"
                                    + path.toUtf8() + ".args'\n" + body + "\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    // This file has script content but no execute permission, so a candidate pointing at it must
    // be passed over.
    QString plainFile(const QString& name)
    {
        zvtest::writeFile(dir_.filePath(name), "#!/bin/sh\necho nope\n");
        return dir_.filePath(name);
    }
    // A directory carries an execute bit, yet it is not a tool, so binaryPath must skip it too.
    QString folder(const QString& name)
    {
        QDir(dir_.path()).mkpath(name);
        return dir_.filePath(name);
    }
    // This path is never created, so it checks the case of a candidate that does not exist.
    QString missing() const { return dir_.filePath("missing"); }

private:
    QTemporaryDir dir_;
};

struct Outcome {
    int calls = 0;
    bool onMainThread = true;
    std::optional<TailscaleStatus> status;
};

// timeout is in seconds; the tests pass 5 for normal runs and 0.5 to force the time-out.
Outcome fetchFrom(const QStringList& candidates, double timeout)
{
    // The outcome is shared with the completion, so it stays alive even if the completion runs
    // after this frame returns.
    auto out = std::make_shared<Outcome>();
    TailscaleProbe::fetch(candidates, timeout, [out](std::optional<TailscaleStatus> s) {
        ++out->calls;
        out->onMainThread = out->onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        out->status = std::move(s);
    });
    EXPECT_EQ(out->calls, 0) << "completion ran before fetch returned";
    zvtest::waitUntil([&] { return out->calls > 0; }, 15000ms);
    zvtest::waitUntil([] { return false; }, 100ms); // a second call would show up here
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(out->onMainThread);
    return *out;
}

TEST(Tailscale, FetchRunsTheFirstExecutableCandidate)
{
    EXPECT_EQ(TailscaleProbe::candidatePaths(), (QStringList{"/usr/bin/tailscale", "/usr/local/bin/tailscale",
                                                             "/snap/bin/tailscale"}));
    FakeInstall install;
    const QString notExecutable = install.plainFile("plain");
    const QString folder = install.folder("dir");
    const QString running = install.tool("running", "cat <<'EOF'\n" + kRunning + "\nEOF");
    const QString second = install.tool("second", "echo '{}'");

    // The order is deliberate. The missing path, the non-executable file and the folder are each
    // rejected, so running is chosen and second must never start.
    const QStringList candidates{install.missing(), notExecutable, folder, running, second};
    EXPECT_EQ(TailscaleProbe::binaryPath(candidates), running);
    const Outcome got = fetchFrom(candidates, 5);
    ASSERT_TRUE(got.status.has_value());
    EXPECT_EQ(*got.status, (TailscaleStatus{"laptop.tail1234.ts.net", "100.101.102.103", "Running", true}));
    // A script writes its arguments one per line, so "status\n--json\n" means exactly the two
    // arguments status and --json.
    EXPECT_EQ(zvtest::readFile(running + ".args"), "status\n--json\n");
    // second would have created second.pid if it had run; its absence shows fetch stops at the
    // first usable candidate.
    EXPECT_FALSE(QFile::exists(second + ".pid"));
}

TEST(Tailscale, StoppedNotLoggedInGarbageAndErrorStatus)
{
    FakeInstall install;
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<TailscaleStatus> status;
    } cases[] = {
        {"stopped",
         "echo '{\"BackendState\":\"Stopped\",\"Self\":{\"DNSName\":\"box.ts.net.\",\"TailscaleIPs\":[\"100.1.2.3\"],\"Online\":false}}'",
         TailscaleStatus{"box.ts.net", "100.1.2.3", "Stopped", false}},
        {"needslogin",
         "echo '{\"BackendState\":\"NeedsLogin\",\"AuthURL\":\"\",\"Self\":{\"DNSName\":\"\",\"TailscaleIPs\":null,\"Online\":false}}'",
         std::nullopt},
        {"garbage", "echo 'failed to connect to local tailscaled' >&2; echo 'not json'", std::nullopt},
        {"silent", "exit 0", std::nullopt},
        // A failing exit status does not matter when the output is a valid status.
        {"failing", "echo '{\"BackendState\":\"Starting\",\"Self\":{\"DNSName\":\"x.\"}}'; exit 1",
         TailscaleStatus{"x", std::nullopt, "Starting", false}},
    };
    // Each row gets its own script, named after the row, in one shared folder, so the pid and args
    // files of different rows never collide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = install.tool(c.name, c.body);
        EXPECT_EQ(fetchFrom({path}, 5).status, c.status);
    }
}

TEST(Tailscale, NoToolOrATimeOutGivesNothing)
{
    FakeInstall install;
    // Nothing installed: nothing, and no process started.
    EXPECT_EQ(fetchFrom({install.missing(), install.plainFile("plain")}, 5).status, std::nullopt);
    EXPECT_FALSE(QFile::exists(install.missing() + ".pid"));

    // A tool that hangs is ended at the time-out.
    const QString hanging = install.tool("hanging", "exec sleep 30");
    // The script sleeps for 30 seconds, but the time-out is 0.5 seconds. Finishing in under 10
    // seconds shows fetch did not wait for the child to exit on its own.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(fetchFrom({hanging}, 0.5).status, std::nullopt);
    EXPECT_LT(t.elapsed(), 10000);
    // exec keeps the shell's pid for sleep, so the recorded pid is the very process that hung.
    const pid_t pid = pid_t(QString::fromLatin1(zvtest::readFile(hanging + ".pid")).trimmed().toInt());
    ASSERT_GT(pid, 0);
    // ESRCH from kill with signal 0 means no process, not even an unreaped zombie, is left under
    // that pid.
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the hanging tool still runs";
}

} // namespace

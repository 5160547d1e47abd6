// The Claude usage module as its user meets it:
//   BM_FirstOpening      opening the popover over the 1 GB Claude Code tree
//                        with the reader's cache empty, until the totals are
//                        shown in the popover;
//   BM_UnchangedOpening  the same with the tree already read;
//   BM_Ccusage           the same tree read by ccusage in the same run, for
//                        comparison: set ZV_CCUSAGE to its executable (it is
//                        run as "claude daily --offline"; /1 on one core);
//   BM_RefreshMainThread one refresh of N accounts with stored credentials
//                        (keyring) against a local server: the main thread's
//                        time (the synchronous part of refresh() and the
//                        processor time of the completions), without the
//                        network wait; needs scripts/with-services --keyring;
//   BM_StatusImage       the status image of one and three accounts.
// The tree is bench/LogBenchSupport.h's (made once under /tmp/zv-logscan-1g).

#include "LogBenchSupport.h"

#include "platform/Popover.h"
#include "platform/UserDefaults.h"
#include "usage/UsagePopover.h"
#include "usage/claude/AnthropicModule.h"
#include "usage/claude/AnthropicPopover.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/claude/ClaudeCodeUsage.h"
#include "usage/claude/ClaudeWebUsageProvider.h"
#include "usage/claude/CredentialStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

// Reads the CPU time used so far by the calling thread alone, in seconds; for example tv_sec 2 and
// tv_nsec 500000000 give 2.5. Time the thread spends asleep waiting for events adds nothing to it.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sleeps until events come and handles them. (The overload with a time limit
// does not wait: it would spin, and the spinning would count as the main
// thread's work.)
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

// Private defaults for the settings of one benchmark.
struct Settings {
    // Each Settings gets a fresh temporary folder, and QTemporaryDir removes it with the object,
    // so no benchmark sees another's settings file.
    QTemporaryDir dir;
    // The order of the members matters: defaults takes its file path from dir, and settings wraps
    // defaults, so each must be declared after the one it uses.
    UserDefaults defaults{dir.filePath("bench.plist")};
    AnthropicSettings settings{defaults};
};

// Whether the shown popover has the token figures of its first account.
bool totalsShown(AnthropicModule& m)
{
    // Walks every item of the popover's list and stops at the first one that holds a QLabel named
    // "tokenFigure". It returns false while the list is empty or no item has one yet.
    for (QWidget* item : m.popoverView()->listItems())
        if (item->findChild<QLabel*>(QStringLiteral("tokenFigure")))
            return true;
    return false;
}

// Builds one account "A" over the generated tree, with a credential look-up that gives a default
// Lookup for any id. Inside the timing it measures only the toggle that opens the popover and the
// wait until a token label appears. Closing the popover, flushing events, emptying the cache (cold
// only) and clearing the model's figures all happen with timing paused.
void openUntilTotalsShown(benchmark::State& state, bool cold)
{
    // The tree is generated before the module exists, so generating it never falls inside a timed
    // iteration.
    logbench::ensureClaudeTree();
    Settings s;
    s.settings.setAccounts(
        {AnthropicAccount{"A", "Bench", "#D97757", "", QString::fromStdString(logbench::claudeTreeRoot())}});
    AnthropicModule::Dependencies deps;
    deps.settings = &s.settings;
    deps.lookupCredential = [](const QString&) { return CredentialStore::Lookup{}; };
    AnthropicModule m(std::move(deps));
    m.start();
    // Empties the cache once so nothing read by an earlier benchmark in this process carries over.
    // In the warm case the read that follows fills the cache with the whole tree before the first
    // iteration.
    ClaudeCodeUsage::clearCache();
    if (!cold)
        ClaudeCodeUsage::read(QString::fromStdString(logbench::claudeTreeRoot()));
    std::int64_t allTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The popover must be closed here because togglePopover flips its state; without this,
        // every second timed toggle would close it instead of opening it.
        if (m.detailPopover()->isShown())
            m.togglePopover();
        // Lets the close and its follow-up events finish before timing resumes, so they are not
        // counted in the next opening.
        QApplication::processEvents();
        if (cold)
            ClaudeCodeUsage::clearCache();
        // Clears the model's per-account figures so that each iteration starts with no totals from
        // the previous one.
        m.model().setCcusage({});
        state.ResumeTiming();
        m.togglePopover();
        // Sleeps in the event loop and checks again after each batch of events, so waiting does
        // not spin.
        while (!totalsShown(m))
            waitForEvents();
        // Only the last iteration's value survives; it becomes the all_time_tokens counter. An id
        // missing from the map gives a default entry.
        allTime = m.model().ccusage().value("A").allTime;
    }
    m.stop();
    state.counters["all_time_tokens"] = double(allTime);
}

void BM_FirstOpening(benchmark::State& state) { openUntilTotalsShown(state, true); }
// The iteration count is fixed at 5 because each cold opening reads the whole tree. UseRealTime
// reports wall-clock time rather than the process's CPU time.
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnchangedOpening(benchmark::State& state) { openUntilTotalsShown(state, false); }
BENCHMARK(BM_UnchangedOpening)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ccusage(benchmark::State& state)
{
    // An unset or empty variable skips the benchmark with a message instead of failing the run.
    const QString ccusage = qEnvironmentVariable("ZV_CCUSAGE");
    if (ccusage.isEmpty()) {
        state.SkipWithError("set ZV_CCUSAGE to the ccusage executable");
        return;
    }
    logbench::ensureClaudeTree();
    // Argument 1 runs the executable through "taskset -c 0", which pins it to core 0; argument 0
    // runs it directly on every core.
    const bool oneCore = state.range(0) == 1;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CLAUDE_CONFIG_DIR", QString::fromStdString(logbench::claudeTreeRoot()));
        p.setProcessEnvironment(env);
        // Output goes to the null device, so QProcess does not collect it in memory while the run
        // is timed.
        p.setStandardOutputFile(QProcess::nullDevice());
        QStringList args{"claude", "daily", "--offline"};
        if (oneCore)
            p.start("taskset", QStringList{"-c", "0", ccusage} + args);
        else
            p.start(ccusage, args);
        // Waits at most 120000 ms (two minutes). A timeout or a non-zero exit code ends the whole
        // benchmark with an error.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("ccusage failed");
            return;
        }
    }
    state.SetLabel(oneCore ? "one core" : "every core");
}
BENCHMARK(BM_Ccusage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Answers every request at once with one usage document, on its own thread
// so that serving costs the main thread nothing.
class UsageServer {
public:
    // The address is zeroed, so sin_port is 0 and the kernel picks a free loopback port;
    // getsockname then reads back which port it chose.
    UsageServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread starts last, after fd_ and port_ are set, because serve() reads fd_ as soon
        // as it runs.
        thread_ = std::thread([this] { serve(); });
    }
    // Sets the flag first; the server thread sees it after at most one 50 ms poll and returns. The
    // join comes before close so the listening socket is never closed while serve() may still use
    // it.
    ~UsageServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // Used as the base address for the test web API, so requests go to this server.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    // Builds the reply once. Each connection is accepted and its request headers are read up to
    // the blank line, or until the peer closes. The same reply is written back and the connection
    // closed; the request content is never looked at.
    void serve()
    {
        const std::string body = R"({"five_hour":{"utilization":37,"resets_at":"2099-01-01T00:00:00Z"},)"
                                 R"("seven_day":{"utilization":0.5,"resets_at":"2099-01-01T00:00:00Z"},)"
                                 R"("seven_day_sonnet":{"utilization":0.2},"extra_usage":{"current_spending":5,"budget_limit":20}})";
        // Content-Length is computed from the body, so it stays right if the document above is
        // edited.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an error just loops back to test stop_, which is why the timeout bounds
            // how long the destructor waits.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string request;
            char buf[4096];
            // Reads only until the header terminator arrives; any request body after it is left
            // unread.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        }
    }
    int fd_ = -1;
    quint16 port_ = 0;
    // Atomic because the destructor on the main thread writes it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Creates N accounts, each with a new id and a credential saved in the keyring, and a live
// provider that sends its requests to the local server. usageChanged is counted so the loop can
// wait for one result per account. The counters report main-thread milliseconds per account.
void BM_RefreshMainThread(benchmark::State& state)
{
    const int accounts = int(state.range(0));
    UsageServer server;
    Settings s;
    QList<AnthropicAccount> list;
    for (int i = 0; i < accounts; ++i) {
        list << AnthropicAccount{UsageSettingsBase::newAccountId(), QStringLiteral("Account %1").arg(i + 1),
                                 "#D97757", "", std::nullopt};
        CredentialStore::save(ClaudeCredential{"sk-bench", "org-bench", "Bench"}, list.last().id);
        // A save that did not stick means there is no usable keyring, so the run is skipped rather
        // than measuring failed look-ups.
        if (!CredentialStore::exists(list.last().id)) {
            state.SkipWithError("no keyring: run under scripts/with-services --keyring");
            return;
        }
    }
    s.settings.setAccounts(list);
    AnthropicModule::Dependencies deps;
    deps.settings = &s.settings;
    deps.liveProvider = std::make_unique<ClaudeWebUsageProvider>(
        ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()), CredentialStore::load);
    AnthropicModule m(std::move(deps));
    m.start();
    int results = 0;
    QObject::connect(&m.model(), &AnthropicViewModel::usageChanged, [&] { ++results; });
    auto waitFor = [&](int n) {
        while (results < n)
            waitForEvents();
    };
    // Waits until usageChanged has fired once per account before timing begins, so results that
    // follow start() do not land in the first iteration's count.
    waitFor(accounts);
    double synchronous = 0, completions = 0;
    for (auto _ : state) {
        results = 0;
        QElapsedTimer call;
        call.start();
        const double cpu0 = threadCpuSeconds();
        m.refresh();
        // The wall time of the refresh() call itself, before any reply comes back.
        const double sync = double(call.nsecsElapsed()) / 1e9;
        const double cpu1 = threadCpuSeconds();
        waitFor(accounts);
        // Only the thread's CPU time is counted while waiting for completions, so the network
        // wait, spent asleep in waitForEvents, is left out.
        const double rest = threadCpuSeconds() - cpu1;
        synchronous += sync;
        completions += rest;
        // With manual timing this sum is what the benchmark reports for the iteration.
        state.SetIterationTime(sync + rest);
        (void)cpu0;
    }
    m.stop();
    // Removes the saved credentials so they do not stay in the keyring after the run.
    for (const AnthropicAccount& a : list)
        CredentialStore::remove(a.id);
    // Averages per account per refresh. For example, 10 iterations with 3 accounts give n = 30,
    // and 0.06 s of synchronous time reports 0.06 / 30 * 1e3 = 2 ms.
    const double n = double(state.iterations()) * accounts;
    state.counters["main_ms_per_account"] = (synchronous + completions) / n * 1e3;
    state.counters["refresh_call_ms_per_account"] = synchronous / n * 1e3;
    state.counters["completion_cpu_ms_per_account"] = completions / n * 1e3;
}
BENCHMARK(BM_RefreshMainThread)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime();

// The parts of a refresh on the main thread, one account: the credential
// look-ups and the start of a web request.
void BM_RefreshParts(benchmark::State& state)
{
    // Argument 0 times CredentialStore::exists, 1 times CredentialStore::load, and 2 times only
    // the call that starts a web fetch, with its completion awaited while timing is paused.
    const QString id = UsageSettingsBase::newAccountId();
    CredentialStore::save(ClaudeCredential{"sk-bench", "org-bench", "Bench"}, id);
    if (!CredentialStore::exists(id)) {
        state.SkipWithError("no keyring: run under scripts/with-services --keyring");
        return;
    }
    UsageServer server;
    // The provider's look-up lambda captures this credential by reference; it lives until the
    // function returns, so it outlives every fetch.
    const ClaudeCredential credential{"sk-bench", "org-bench", "Bench"};
    ClaudeWebUsageProvider provider(ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()),
                                    [&](const QString&) { return credential; });
    const AnthropicAccount account{id, "Bench", "#D97757", "", std::nullopt};
    int done = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(CredentialStore::exists(id));
            break;
        case 1:
            benchmark::DoNotOptimize(CredentialStore::load(id));
            break;
        default:
            provider.fetch(account, [&](UsageResult) { ++done; });
            state.PauseTiming();
            // Waits outside the timing until the completion count reaches the iteration count, so
            // only the call that starts the request is measured.
            while (done < int(state.iterations()))
                waitForEvents();
            state.ResumeTiming();
        }
    }
    CredentialStore::remove(id);
    state.SetLabel(state.range(0) == 0 ? "CredentialStore::exists" : state.range(0) == 1 ? "CredentialStore::load"
                                                                                         : "web fetch call");
}
// DenseRange(0, 2) registers the arguments 0, 1 and 2, one for each case of the switch.
BENCHMARK(BM_RefreshParts)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_StatusImage(benchmark::State& state)
{
    const int accounts = int(state.range(0));
    Settings s;
    QList<AnthropicAccount> list;
    for (int i = 0; i < accounts; ++i)
        list << AnthropicAccount{QString::number(i), QStringLiteral("Account %1").arg(i + 1),
                                 AnthropicSettings::palette[i], "", std::nullopt};
    s.settings.setAccounts(list);
    AnthropicModule::Dependencies deps;
    deps.settings = &s.settings;
    deps.lookupCredential = [](const QString&) { return CredentialStore::Lookup{}; };
    AnthropicModule m(std::move(deps));
    m.start();
    // Waits until the model has a usage entry for every account; with empty credential look-ups
    // these are the entries the image is drawn from.
    while (m.model().usage().size() < accounts)
        waitForEvents();
    for (auto _ : state) {
        const StatusImage img = m.image(Appearance::Dark, 2.0);
        // Using the pixel data keeps the compiler from dropping the render as unused.
        benchmark::DoNotOptimize(img.image.constBits());
    }
    m.stop();
    state.SetLabel(std::to_string(accounts) + " accounts, pixel ratio 2");
}
BENCHMARK(BM_StatusImage)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed; offscreen lets the widgets run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    logbench::ensureClaudeTree(); // generates on the first run only
    return logbench::runBenchmarks(argc, argv);
}

// The Claude sign-in sheet: from opening it to the login page drawn inside
// it (the web engine starts with every sheet), and what the application's
// resident memory keeps once the sheet is closed and its engine has ended.
// Needs an X display and the engine program beside the build's bench folder:
//   scripts/with-services --x11 -- build/bench/bench_signin
// (as root also QTWEBENGINE_DISABLE_SANDBOX=1).

#include "../tests/usage/WebTestServer.h"

#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicSettingsView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <QPushButton>

#include <csignal>

namespace {

// VmRSS of this process in kB.
double residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

} // namespace

// The sheet opens from the Claude pane of the settings window, so the
// application's memory is measured with that pane on screen.
static void BM_SignInSheetOpenToPaintedPage(benchmark::State& state)
{
    webtest::Server server;
    server.setHandler([](const webtest::Request& r) {
        if (r.target.startsWith("/login"))
            return webtest::Response{200, "<html><body><h1>Log in</h1><input></body></html>", {{"Content-Type", "text/html"}}};
        return webtest::Response{404, "", {}};
    });
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("bench.plist"));
    GlobalSettings global(defaults);
    AnthropicSettings settings(defaults, &global);
    AnthropicSettingsView::Dependencies deps;
    deps.signIn = {ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()),
                   QCoreApplication::applicationDirPath() + QStringLiteral("/../zorvat-signin")};
    deps.credentialState = [](const QString&) { return CredentialStore::State::none; };
    deps.loadCredential = [](const QString&) { return std::optional<ClaudeCredential>(); };
    AnthropicSettingsView pane(settings, global, deps);
    pane.show();
    spinUntil([] { return false; }, 500);

    const double before = residentKb();
    double first = 0;
    double last = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        pane.signIn(std::nullopt);
        bool painted = false;
        QObject::connect(pane.signInSheet()->model(), &WebSignInModel::painted, [&] { painted = true; });
        if (!spinUntil([&] { return painted; }, 30000)) {
            state.SkipWithError("the login page was not drawn within 30 s");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);

        const qint64 engine = pane.signInSheet()->model()->processId();
        pane.signInSheet()->cancelButton()->click();
        spinUntil([&] { return engine <= 0 || ::kill(pid_t(engine), 0) != 0; }, 20000);
        spinUntil([] { return false; }, 200);
        last = residentKb();
        if (first == 0)
            first = last;
    }
    state.counters["rss_pane_MB"] = before / 1024;
    state.counters["kept_first_MB"] = (first - before) / 1024;
    state.counters["kept_last_MB"] = (last - before) / 1024;
}
BENCHMARK(BM_SignInSheetOpenToPaintedPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

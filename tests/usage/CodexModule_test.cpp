// The Codex usage module end to end on small generated session folders: one
// background read at a time (a request during a read is dropped), what the
// popover shows, removed and duplicate accounts, the timer interval, stopping
// during a read, and the menu and settings button.

#include "UsageModuleSupport.h"
#include "app/SettingsWindowController.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "usage/UsageBarsImage.h"
#include "usage/codex/CodexModule.h"
#include "usage/codex/CodexPopover.h"
#include "usage/codex/CodexReader.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexViewModel.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using usagetest::texts;

namespace {

// One session file under <root>/sessions/2026/01: token_count lines with
// these cumulative totals, the last one carrying a rate-limit snapshot.
void writeSession(const QString& root, const QString& name, const QList<int>& totals, double primary, double weekly,
                  const QString& plan)
{
    QDir(root).mkpath("sessions/2026/01");
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray text = "{\"timestamp\":\"" + stamp.toUtf8() + "\",\"type\":\"session_meta\",\"payload\":{}}\n";
    for (qsizetype i = 0; i < totals.size(); ++i) {
        QByteArray limits;
        if (i + 1 == totals.size())
            limits = ",\"rate_limits\":{\"plan_type\":\"" + plan.toUtf8() + "\",\"primary\":{\"used_percent\":" +
                     QByteArray::number(primary) + ",\"resets_at\":" + QByteArray::number(now + 5460) +
                     "},\"secondary\":{\"used_percent\":" + QByteArray::number(weekly) +
                     ",\"resets_at\":" + QByteArray::number(now + 93660) + "}}";
        text += "{\"timestamp\":\"" + stamp.toUtf8() + "\",\"payload\":{\"type\":\"token_count\",\"info\":"
                "{\"total_token_usage\":{\"total_tokens\":" + QByteArray::number(totals[i]) + "}}" + limits + "}}\n";
    }
    zvtest::writeFile(root + "/sessions/2026/01/" + name, text);
}

class CodexModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<CodexSettings>(*env.defaults);
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setMonochromeOverride(false);
        writeSession(work.path(), "a.jsonl", {1000, 250000, 1234567}, 42, 71, "plus");
        writeSession(home.path(), "b.jsonl", {500}, 5, 130, "");
    }

    // The real reader, held at the gate when `gated`.
    std::unique_ptr<CodexModule> make(bool gated)
    {
        CodexModule::Dependencies deps;
        deps.settings = settings.get();
        deps.read = [this, gated](const std::optional<QString>& dir) {
            ++reads;
            threads.push_back(QThread::currentThread());
            if (gated)
                gate.wait();
            return CodexReader::read(dir);
        };
        return std::make_unique<CodexModule>(std::move(deps));
    }
    QList<QWidget*> sections(CodexModule& m)
    {
        m.popoverView()->rebuild();
        QList<QWidget*> out;
        for (QWidget* w : m.popoverView()->listItems())
            if (w->objectName() == "accountSection")
                out << w;
        return out;
    }

    usagetest::Env env;
    std::unique_ptr<CodexSettings> settings;
    QTemporaryDir work, home;
    usagetest::Gate gate;
    std::atomic<int> reads{0};
    std::vector<QThread*> threads;
};

TEST_F(CodexModuleTest, OneReadInFlightRequestsDuringItAreDropped)
{
    settings->setAccounts({{"W", "Work", "#FF0000", work.path()}, {"H", "Home", "#00FF00", home.path()}});
    auto m = make(true);
    m->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return gate.waiting() == 1; }, 10s));
    EXPECT_TRUE(m->refreshing());
    // A tick, an opening of the popover and a settings change while it runs.
    m->refresh();
    m->togglePopover();
    settings->setAccounts({{"W", "Work", "#FF0000", work.path()}, {"H", "Home", "#00FF00", home.path()}});
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(gate.maxWaiting(), 1);
    EXPECT_TRUE(m->model().usage().isEmpty());

    gate.open();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->refreshing(); }, 10s));
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(reads, 2) << "one batch of two accounts; nothing queued behind it";
    for (QThread* t : threads)
        EXPECT_NE(t, QCoreApplication::instance()->thread());
    EXPECT_EQ(m->model().usage().size(), 2);
    m->stop();
}

TEST_F(CodexModuleTest, FiguresImagePopoverAndAccountsComingAndGoing)
{
    settings->setAccounts({{"W", "Work", "#FF0000", work.path()},
                           {"H", "Home", "not a colour", home.path()},
                           {"N", "Nowhere", "#00FF00", work.path() + "/does-not-exist"}});
    auto m = make(false);
    m->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->refreshing() && !m->model().usage().isEmpty(); }, 10s));
    const CodexUsage w = m->model().usage().value("W");
    EXPECT_DOUBLE_EQ(w.primaryPercent, 0.42);
    EXPECT_DOUBLE_EQ(w.weeklyPercent, 0.71);
    EXPECT_EQ(w.tokens.allTime, 1234567);
    EXPECT_EQ(m->model().usage().value("H").weeklyPercent, 1.0) << "130 % is clamped by the reader";
    EXPECT_FALSE(m->model().usage().contains("N")) << "a folder that does not exist has no figures";

    // The image: three columns, the first filled to 42 % and 71 %.
    UsageBarsImage columns({});
    const double wW = columns.columnWidth("Work", 7), wH = columns.columnWidth("Home", 7),
                 wN = columns.columnWidth("Nowhere", 7);
    const StatusImage img = m->image(Appearance::Dark, 1.0);
    EXPECT_EQ(img.size().width(), wW + wH + wN + 10);
    EXPECT_EQ(m->statusItem()->image().deviceIndependentSize().width(), wW + wH + wN + 10);
    int red = 0;
    for (int x = 0; x < int(wW); ++x) {
        const QColor c = usagetest::pixel(img.image, x + 0.5, 20);
        red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
    EXPECT_NEAR(red, wW * 0.42, 1.5);

    // The popover: plan capsule, limit rows with reset texts, tokens; loading for the folder without logs.
    m->togglePopover();
    QList<QWidget*> s = sections(*m);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(texts(s[0]), QStringList({"Work", "plus", "5-hour", "42%", "resets in 1h 30m", "Weekly", "71%",
                                        "resets in 1d 2h", "TOKENS", "1.2M", "Today", "1.2M", "Week", "1.2M",
                                        "All time"}));
    EXPECT_NE(s[0]->findChild<QLabel*>("planCapsule"), nullptr);
    EXPECT_EQ(texts(s[1]).mid(0, 2), QStringList({"Home", "5-hour"})) << "an empty plan shows no capsule";
    EXPECT_EQ(texts(s[2]), QStringList({"Nowhere", "loading\u2026"}));

    // Removing an account: gone from the model, the image and the popover after the next read.
    settings->removeAccount("W");
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->model().usage().contains("W") && !m->refreshing(); }, 10s));
    s = sections(*m);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(texts(s[0]).first(), "Home");
    EXPECT_EQ(m->statusItem()->image().deviceIndependentSize().width(), wH + wN + 5);

    // Two accounts with one id: both columns show what was read for the later one.
    settings->setAccounts({{"D", "First", "#FF0000", work.path()}, {"D", "Second", "#FF0000", home.path()}});
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->model().usage().contains("D") && !m->refreshing(); }, 10s));
    EXPECT_EQ(m->model().usage().value("D").tokens.allTime, 500);
    m->togglePopover();
    m->stop();
}

TEST_F(CodexModuleTest, StoppedDuringAReadTheResultLandsQuietly)
{
    settings->setAccounts({{"W", "Work", "#FF0000", work.path()}});
    auto m = make(true);
    m->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return gate.waiting() == 1; }, 10s));
    m->stop();
    gate.open();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->refreshing(); }, 10s));
    EXPECT_TRUE(m->model().usage().contains("W"));
    EXPECT_EQ(m->statusItem(), nullptr);

    // A module gone before its read returns: the hand-back is dropped.
    usagetest::Gate second;
    CodexModule::Dependencies deps;
    deps.settings = settings.get();
    deps.read = [&second](const std::optional<QString>& dir) {
        second.wait();
        return CodexReader::read(dir);
    };
    auto gone = std::make_unique<CodexModule>(std::move(deps));
    gone->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return second.waiting() == 1; }, 10s));
    gone.reset();
    second.open();
    zvtest::waitUntil([] { return false; }, 100ms);
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
}

TEST_F(CodexModuleTest, TimerIntervalMenuAndSettingsButton)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [stored, ms] : {std::pair{QVariant(900.0), 900000}, {QVariant(0.0), 60000},
                                     {QVariant(-1.0), 60000}, {QVariant(nan), 60000}}) {
        env.defaults->set("codex.interval", stored);
        settings = std::make_unique<CodexSettings>(*env.defaults);
        auto m = make(false);
        m->start();
        EXPECT_EQ(m->timer()->interval(), ms) << stored.toDouble();
        m->stop();
        QThreadPool::globalInstance()->waitForDone(5000);
    }

    auto m = make(false);
    m->start();
    EXPECT_EQ(m->statusItem()->autosaveName(), "zorvat.codex");
    EXPECT_EQ(m->statusItem()->toolTip(), "Codex usage");
    m->handleClick(Qt::RightButton, {});
    ASSERT_NE(m->openMenu(), nullptr);
    const QStringList entries = zvtest::menuTexts(*m->openMenu());
    EXPECT_EQ(entries, QStringList({"Codex Settings\u2026", "Modules", "Quit ZorVat"}));
    m->openMenu()->close();

    m->handleClick(Qt::LeftButton, {});
    ASSERT_TRUE(m->detailPopover()->isShown());
    EXPECT_EQ(m->popoverView()->findChild<QToolButton*>("webButton"), nullptr);
    m->popoverView()->settingsButton()->click();
    EXPECT_FALSE(m->detailPopover()->isShown());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), QStringLiteral("codex"));
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    // Let the window's closing settle before later tests open popups.
    zvtest::waitUntil([] { return false; }, 50ms);
    m->stop();
    QThreadPool::globalInstance()->waitForDone(5000);
}

} // namespace

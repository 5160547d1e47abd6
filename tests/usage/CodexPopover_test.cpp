// The Codex usage popover: its states and texts, the plan capsule, the limit
// rows' percentages and reset lines, the account colour and the frame.

#include "UsageModuleSupport.h"
#include "framework/Dot.h"
#include "platform/Popover.h"
#include "usage/UsagePopoverParts.h"
#include "usage/codex/CodexPopover.h"
#include "usage/codex/CodexViewModel.h"

#include <QFrame>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace UsagePopoverParts;
using usagetest::texts;

namespace {

class CodexPopoverTest : public ::testing::Test {
protected:
    CodexPopoverTest() : view(new CodexPopover(model, [this] { ++settingsClicks; })) { popover.setContentView(view); }
    ~CodexPopoverTest() override { popover.performClose(); }

    QList<QWidget*> sections()
    {
        view->rebuild();
        QList<QWidget*> out;
        for (QWidget* w : view->listItems())
            if (w->objectName() == "accountSection")
                out << w;
        return out;
    }

    CodexViewModel model;
    Popover popover;
    CodexPopover* view;
    int settingsClicks = 0;
};

TEST_F(CodexPopoverTest, EmptyOneAndThreeAccounts)
{
    popover.show(QRect(800, 0, 40, 24));
    EXPECT_EQ(view->width(), 300);
    EXPECT_EQ(view->findChild<QLabel*>("title")->text(), "Codex");
    EXPECT_EQ(texts(view->list()->widget()), QStringList({"No accounts. Add one in settings."}));
    EXPECT_EQ(view->findChild<QToolButton*>("webButton"), nullptr);
    EXPECT_EQ(view->settingsButton()->toolTip(), "Settings");
    view->settingsButton()->click();
    EXPECT_EQ(settingsClicks, 1);

    for (int n : {1, 3}) {
        QList<CodexAccount> accounts;
        for (int i = 0; i < n; ++i)
            accounts << CodexAccount{QString::number(i), QStringLiteral("Codex %1").arg(i), "#5FA8A0", std::nullopt};
        model.setAccounts(accounts);
        const QList<QWidget*> s = sections();
        ASSERT_EQ(s.size(), n);
        int dividers = 0;
        for (QWidget* w : view->listItems())
            dividers += qobject_cast<QFrame*>(w) != nullptr;
        EXPECT_EQ(dividers, n - 1);
        // Without figures: the header row alone.
        EXPECT_EQ(texts(s[0]), QStringList({"Codex 0", "loading\u2026"}));
    }
}

TEST_F(CodexPopoverTest, LimitRowsPlanCapsuleAndTokens)
{
    model.setAccounts({{"a", "Work", "#FF0000", std::nullopt}});
    struct Case {
        double fraction;
        const char* percent;
    };
    for (const Case& c : {Case{0, "0%"}, Case{1, "100%"}, Case{0.124, "12%"}, Case{0.125, "13%"}, Case{0.995, "100%"},
                          Case{0.005, "1%"}}) {
        model.setUsage({{"a", CodexUsage{c.fraction, "resets in 1h 30m", 0.5, "", "pro", {1, 2, 3}}}});
        const QStringList t = texts(sections()[0]);
        EXPECT_EQ(t, QStringList({"Work", "pro", "5-hour", c.percent, "resets in 1h 30m", "Weekly", "50%", "TOKENS",
                                  "1", "Today", "2", "Week", "3", "All time"}))
            << c.fraction;
        EXPECT_EQ(sections()[0]->findChildren<UsageBar*>()[0]->fraction(), c.fraction);
    }
    // Tokens but no rate-limit record: 0 % over empty bars, no reset lines, no capsule.
    model.setUsage({{"a", CodexUsage{0, "", 0, "", "", {10, 20, 1500}}}});
    QWidget* s = sections()[0];
    EXPECT_EQ(texts(s), QStringList({"Work", "5-hour", "0%", "Weekly", "0%", "TOKENS", "10", "Today", "20", "Week",
                                     "2K", "All time"}));
    EXPECT_EQ(s->findChild<QLabel*>("planCapsule"), nullptr);
    EXPECT_TRUE(s->findChildren<QLabel*>("resetText").isEmpty());
    // A lower-case plan stays lower case, as plain text.
    model.setUsage({{"a", CodexUsage{0, "", 0, "", "<i>team</i>", {}}}});
    auto* capsule = sections()[0]->findChild<QLabel*>("planCapsule");
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->text(), "<i>team</i>");
    EXPECT_EQ(capsule->textFormat(), Qt::PlainText);
}

TEST_F(CodexPopoverTest, UnreadableColourIsTeal)
{
    model.setAccounts({{"a", "Work", "#GG0000", std::nullopt}, {"b", "Home", "#12345", std::nullopt}});
    model.setUsage({{"a", CodexUsage{0.5, "", 0.5, "", "", {1, 1, 1}}}, {"b", CodexUsage{0.5, "", 0.5, "", "", {}}}});
    const QColor teal = SystemColors::color(SystemColorName::Teal, Appearance::Light);
    for (QWidget* s : sections()) {
        EXPECT_EQ(s->findChild<Dot*>()->color(), teal);
        for (UsageBar* bar : s->findChildren<UsageBar*>())
            EXPECT_EQ(bar->color(), teal);
        for (const char* name : {"percentage", "tokenFigure"})
            for (QLabel* l : s->findChildren<QLabel*>(name))
                EXPECT_EQ(l->palette().color(QPalette::WindowText), teal);
    }
}

} // namespace

// The Claude usage popover: its states and texts, the credit, feature and
// token blocks, dividers, scrolling, the two buttons, the bar's fill, and
// outside text shown as plain text.

#include "UsageModuleSupport.h"
#include "framework/Dot.h"
#include "platform/Popover.h"
#include "platform/SystemColors.h"
#include "usage/UsagePopoverParts.h"
#include "usage/claude/AnthropicPopover.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace UsagePopoverParts;
using usagetest::texts;
using namespace std::chrono_literals;

namespace {

AnthropicAccount account(const QString& id, const QString& label, const QString& color = "#6A9FB5")
{
    return AnthropicAccount{id, label, color, QString(), std::nullopt};
}

AccountUsage usage(double session, double weekly, CreditUsage credit = {12.5, 20, 0}, QList<ExtraFeature> features = {})
{
    AccountUsage u;
    u.session = UsageMetric{session, std::nullopt, std::nullopt, "resets in 2h 5m"};
    u.weekly = UsageMetric{weekly, 0.1, std::nullopt, "resets in 150h 0m"};
    u.credit = credit;
    u.features = features;
    u.ok = true;
    return u;
}

class AnthropicPopoverTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so env and its defaults exist before settings, and
    // settings and model exist before the view that takes both; the two callbacks only count
    // clicks so the tests can check which button fired.
    AnthropicPopoverTest()
        : settings(*env.defaults)
        , view(new AnthropicPopover(model, settings, [this] { ++settingsClicks; }, [this] { ++webClicks; }))
    {
        popover.setContentView(view);
    }
    // Closing the popover on teardown keeps one test's shown window from carrying into the next.
    ~AnthropicPopoverTest() override { popover.performClose(); }

    // The sections of the list, in order.
    QList<QWidget*> sections() const
    {
        QList<QWidget*> out;
        for (QWidget* w : view->listItems())
            if (w->objectName() == "accountSection")
                out << w;
        return out;
    }
    int dividers() const
    {
        int n = 0;
        // The bool from the check adds 0 or 1, so n counts only frames shaped as horizontal lines.
        for (QWidget* w : view->listItems())
            n += qobject_cast<QFrame*>(w) && static_cast<QFrame*>(w)->frameShape() == QFrame::HLine;
        return n;
    }
    void show()
    {
        // The popover opens below an anchor rectangle, and processing events lets it lay out
        // before the test measures or clicks anything.
        popover.show(QRect(800, 0, 40, 24));
        QApplication::processEvents();
    }

    usagetest::Env env;
    AnthropicSettings settings;
    AnthropicViewModel model;
    Popover popover;
    AnthropicPopover* view;
    int settingsClicks = 0, webClicks = 0;
};

TEST_F(AnthropicPopoverTest, EmptyListHeaderLineDividerAndTheTwoButtons)
{
    show();
    // With no accounts the list holds exactly one item, the placeholder label, while the header
    // and both footer buttons are still built.
    EXPECT_EQ(view->width(), 320);
    EXPECT_EQ(view->findChild<QLabel*>("title")->text(), "Claude Usage");
    const QList<QWidget*> items = view->listItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(static_cast<QLabel*>(items[0])->text(), "No accounts. Add one in settings.");

    ASSERT_NE(view->webButton(), nullptr);
    EXPECT_EQ(view->webButton()->toolTip(), "Open claude.ai Usage");
    EXPECT_FALSE(view->webButton()->icon().isNull());
    // Clicking the web button must run only its own callback, so webClicks becomes 1 and the
    // popover stays open.
    view->webButton()->click();
    EXPECT_EQ(webClicks, 1);
    EXPECT_TRUE(popover.isShown()) << "the web button leaves the popover open";
    EXPECT_EQ(view->settingsButton()->toolTip(), "Settings");
    EXPECT_FALSE(view->settingsButton()->icon().isNull());
    view->settingsButton()->click();
    EXPECT_EQ(settingsClicks, 1);
}

TEST_F(AnthropicPopoverTest, SectionsDividersLoadingAndExpiry)
{
    model.setAccounts({account("a", "Work")});
    show();
    ASSERT_EQ(sections().size(), 1);
    EXPECT_EQ(dividers(), 0);
    // An account with no usage, no failure and no expiry mark shows just its label and the loading
    // text with a real ellipsis character.
    EXPECT_EQ(texts(sections()[0]), QStringList({"Work", "loading\u2026"}));

    model.setAccounts({account("a", "Work"), account("b", "Home"), account("c", "Lab")});
    model.setUsage({{"b", usage(0.4, 0.5)}});
    settings.setExpiredAccounts({"b", "c"});
    // The model and settings changes only take effect once queued events run, so the checks come
    // after this call.
    QApplication::processEvents();
    ASSERT_EQ(sections().size(), 3);
    // Three sections give two dividers, one between each pair, with none before the first or after
    // the last.
    EXPECT_EQ(dividers(), 2);
    const QList<QWidget*> items = view->listItems();
    // The item order is section a at 0, divider at 1, then section b at 2.
    EXPECT_EQ(items.indexOf(sections()[1]), 2) << "a divider after the first section";

    // Without usage and not expired: loading, nothing else.
    EXPECT_EQ(texts(sections()[0]), QStringList({"Work", "loading\u2026"}));
    // Expired with usage: the mark and the last rows.
    const QStringList home = texts(sections()[1]);
    EXPECT_TRUE(home.contains("Session expired"));
    EXPECT_FALSE(home.contains("loading\u2026"));
    EXPECT_TRUE(home.contains("Current session"));
    EXPECT_TRUE(home.contains("Credit usage"));
    auto* icon = sections()[1]->findChild<QLabel*>("expiredIcon");
    ASSERT_NE(icon, nullptr);
    // The expired icon is checked by scanning its pixmap rather than by name, because the test
    // needs the symbol to be drawn in the light-appearance orange.
    const QImage glyph = icon->pixmap().toImage();
    ASSERT_FALSE(glyph.isNull());
    const QColor orange = SystemColors::color(SystemColorName::Orange, Appearance::Light);
    bool orangeInk = false;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor c = glyph.pixelColor(x, y);
            // A pixel counts only if it is nearly opaque and its red and green are each within 8
            // of the orange; blue is not compared.
            orangeInk |= c.alpha() > 200 && std::abs(c.red() - orange.red()) < 8 && std::abs(c.green() - orange.green()) < 8;
        }
    EXPECT_TRUE(orangeInk) << "the warning symbol is drawn in orange";
    // Expired without usage: the mark only, never loading.
    EXPECT_EQ(texts(sections()[2]), QStringList({"Lab", "Session expired"}));

    // The token block follows the totals alone, also under loading.
    model.setCcusage({{"a", TokenUsage{0, 0, 0}}});
    QApplication::processEvents();
    const QStringList work = texts(sections()[0]);
    // Each token figure comes before its label, so the list reads heading, figure and label for
    // each of today, week and all time.
    EXPECT_EQ(work, QStringList({"Work", "loading\u2026", "CLAUDE CODE TOKENS", "0", "Today", "0", "Week", "0",
                                 "All time"}));
}

TEST_F(AnthropicPopoverTest, AFailureReasonTakesThePlaceOfLoadingButNotOfTheExpiryMark)
{
    model.setAccounts({account("a", "Work"), account("b", "Home"), account("c", "Lab")});
    model.setUsage({{"b", usage(0.4, 0.5)}});
    settings.setExpiredAccounts({"c"});
    show();
    // Failures are set after the popover is shown, so this also tests that an open view updates in
    // place.
    model.setFailures({{"a", "Keyring locked"}, {"b", "Keyring unavailable"}, {"c", "Keyring locked"}});
    QApplication::processEvents();
    ASSERT_EQ(sections().size(), 3);
    // Never had figures: the reason, never loading.
    EXPECT_EQ(texts(sections()[0]), QStringList({"Work", "Keyring locked"}));
    EXPECT_NE(sections()[0]->findChild<QLabel*>("failureIcon"), nullptr);
    // The last figures stay under the reason.
    const QStringList home = texts(sections()[1]);
    // The reason follows right after the label, and the figures from the last successful fetch
    // stay below it.
    EXPECT_EQ(home.mid(0, 2), QStringList({"Home", "Keyring unavailable"}));
    EXPECT_TRUE(home.contains("Current session"));
    // An expired session keeps its mark.
    EXPECT_EQ(texts(sections()[2]), QStringList({"Lab", "Session expired"}));

    // Clearing the failures brings back the plain loading state for an account that never had
    // figures.
    model.setFailures({});
    QApplication::processEvents();
    EXPECT_EQ(texts(sections()[0]), QStringList({"Work", "loading\u2026"}));
}

TEST_F(AnthropicPopoverTest, MetricPercentagesSplitLinesAndResetTexts)
{
    struct Case {
        double fraction;
        const char* percent;
    };
    // 0.124 gives 12% and 0.125 gives 13%, so halves round up, and 1.3 gives 130%, so the text is
    // not capped at 100.
    const Case cases[] = {{0, "0%"}, {1, "100%"}, {0.124, "12%"}, {0.125, "13%"}, {1.3, "130%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        model.setAccounts({account("a", "Work")});
        model.setUsage({{"a", usage(c.fraction, 0.424)}});
        // Calling rebuild directly redraws the view at once, so no event processing is needed
        // within the loop.
        view->rebuild();
        const QList<QLabel*> percents = sections()[0]->findChildren<QLabel*>("percentage");
        ASSERT_EQ(percents.size(), 2);
        EXPECT_EQ(percents[0]->text(), c.percent);
        EXPECT_EQ(percents[1]->text(), "42%");
        const auto bars = sections()[0]->findChildren<UsageBar*>();
        // Three bars are expected: session, weekly and credit, in that order.
        ASSERT_EQ(bars.size(), 3);
        EXPECT_EQ(bars[0]->fraction(), c.fraction) << "the bar gets the fraction unchanged";
    }
    // After the loop the figures from the last case, 1.3, are still shown, which is why the
    // session line reads 130%.
    const QStringList all = texts(sections()[0]);
    EXPECT_TRUE(all.contains("All models 130%"));
    // The weekly metric has 0.424 for all models and 0.1 for Sonnet, so both round down, to 42%
    // and 10%.
    EXPECT_TRUE(all.contains("All models 42% \u00B7 Sonnet 10%"));
    EXPECT_TRUE(all.contains("resets in 2h 5m"));
    EXPECT_TRUE(all.contains("resets in 150h 0m"));

    // A Sonnet value of 0.0 is still printed because it is present, while a nullopt value leaves
    // its part out completely.
    EXPECT_EQ(AnthropicPopover::splitText({0.5, 0.0, std::nullopt, ""}), "All models 50% \u00B7 Sonnet 0%");
    EXPECT_EQ(AnthropicPopover::splitText({0.5, std::nullopt, 0.25, ""}), "All models 50% \u00B7 Opus 25%");
    EXPECT_EQ(AnthropicPopover::splitText({0.5, 0.1, 0.2, ""}), "All models 50% \u00B7 Sonnet 10% \u00B7 Opus 20%");
}

TEST_F(AnthropicPopoverTest, CreditAndFeatureBlocks)
{
    struct Case {
        CreditUsage credit;
        const char* amount;
        double bar;
        QStringList bottom;
    };
    const Case cases[] = {
        {{12.5, 20, 0}, "$12.50 / $20.00", 0.625, {"Included $20.00", "Remaining $7.50"}},
        {{12.5, 20, 3}, "$12.50 / $20.00", 0.625, {"Included $20.00", "Extra $3.00", "Remaining $7.50"}},
        {{4, 0, 0}, "$4.00 / $0.00", 0.0, {"Included $0.00", "Remaining $0.00"}},
        {{0, 0, 0}, "$0.00 / $0.00", 0.0, {"Included $0.00", "Remaining $0.00"}},
        {{25, 20, 0}, "$25.00 / $20.00", 1.0, {"Included $20.00", "Remaining $0.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        model.setAccounts({account("a", "Work")});
        model.setUsage({{"a", usage(0.1, 0.2, c.credit)}});
        view->rebuild();
        const QStringList all = texts(sections()[0]);
        const qsizetype at = all.indexOf("Credit usage");
        ASSERT_GE(at, 0);
        EXPECT_EQ(all.mid(at, 2 + c.bottom.size()), QStringList({"Credit usage", c.amount}) + c.bottom);
        EXPECT_DOUBLE_EQ(sections()[0]->findChildren<UsageBar*>()[2]->fraction(), c.bar);
        // With no features the FEATURES heading is left out completely.
        EXPECT_FALSE(all.contains("FEATURES"));
    }

    // The used amounts are cut toward zero, so 2.9 shows as 2 and -1.5 shows as -1, as the
    // expected list below confirms.
    model.setUsage({{"a", usage(0.1, 0.2, {}, {{"Routines", 2.9, 10}, {"Research", -1.5, 5}})}});
    view->rebuild();
    const QStringList all = texts(sections()[0]);
    const qsizetype at = all.indexOf("FEATURES");
    ASSERT_GE(at, 0);
    EXPECT_EQ(all.mid(at, 5), QStringList({"FEATURES", "Routines", "2 / 10", "Research", "-1 / 5"}));
}

TEST_F(AnthropicPopoverTest, AccountColourAndPlainText)
{
    // The first label holds tags and an entity to show that text is never treated as markup, and
    // its colour string cannot be parsed.
    model.setAccounts({account("a", "<b>Org</b> &amp; co", "not a colour"), account("b", "Blue", "#0000FF")});
    model.setUsage({{"a", usage(0.5, 0.5)}, {"b", usage(0.5, 0.5)}});
    model.setCcusage({{"a", TokenUsage{1, 2, 3}}, {"b", TokenUsage{1, 2, 3}}});
    view->rebuild();
    const QColor orange = SystemColors::color(SystemColorName::Orange, Appearance::Light);
    struct Expect {
        int section;
        QColor color;
    };
    // A colour that does not parse falls back to the light-appearance orange, and a valid colour
    // is used as given for the dot, every bar and each coloured label.
    for (const Expect& e : {Expect{0, orange}, Expect{1, QColor(0, 0, 255)}}) {
        QWidget* s = sections()[e.section];
        EXPECT_EQ(s->findChild<Dot*>()->color(), e.color);
        for (UsageBar* bar : s->findChildren<UsageBar*>())
            EXPECT_EQ(bar->color(), e.color);
        for (const char* name : {"percentage", "creditAmount", "tokenFigure"})
            for (QLabel* l : s->findChildren<QLabel*>(name))
                EXPECT_EQ(l->palette().color(QPalette::WindowText), e.color) << name;
    }
    // Outside text is never markup.
    auto* label = sections()[0]->findChild<QLabel*>("accountLabel");
    EXPECT_EQ(label->text(), "<b>Org</b> &amp; co");
    // Every label in the view, not just the account label, must use plain text format.
    for (QLabel* l : view->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(AnthropicPopoverTest, GrowsWithItsContentThenScrollsWithHeaderAndFooterInPlace)
{
    model.setAccounts({account("a", "Work")});
    show();
    // The height with only the loading row is kept as the baseline for the growth check.
    const int small = popover.height();
    // Figures arriving while shown make it taller.
    model.setUsage({{"a", usage(0.4, 0.5)}});
    // The resize after new figures arrive is not immediate, so the test waits up to two seconds
    // for the height to grow by more than 100 pixels.
    ASSERT_TRUE(zvtest::waitUntil([&] { return popover.height() > small + 100; }, 2s)) << popover.height();
    // This wait's result is ignored on purpose, because the next two lines check the final state
    // themselves.
    zvtest::waitUntil([&] { return !view->list()->verticalScrollBar()->isVisible(); }, 1s);
    EXPECT_LT(view->list()->height(), AnthropicPopover::maxListHeight);
    EXPECT_FALSE(view->list()->verticalScrollBar()->isVisible());

    QList<AnthropicAccount> many;
    QHash<QString, AccountUsage> figures;
    // Six accounts, each with full usage blocks, are enough to push the list past its maximum
    // height.
    for (int i = 0; i < 6; ++i) {
        many << account(QString::number(i), QStringLiteral("Account %1").arg(i));
        figures.insert(QString::number(i), usage(0.3, 0.6));
    }
    model.setAccounts(many);
    model.setUsage(figures);
    zvtest::waitUntil([&] { return view->list()->verticalScrollBar()->isVisible(); }, 2s);
    // Once the content is too tall, the list stays at maxListHeight and scrolls instead of growing
    // the popover any further.
    EXPECT_EQ(view->list()->height(), AnthropicPopover::maxListHeight);
    EXPECT_TRUE(view->list()->verticalScrollBar()->isVisible());
    EXPECT_GT(view->list()->verticalScrollBar()->maximum(), 0);
    // Header above the list, footer below it, all inside the popover.
    EXPECT_LT(view->findChild<QLabel*>("title")->mapTo(view, QPoint()).y(), view->list()->y());
    EXPECT_GT(view->settingsButton()->mapTo(view, QPoint()).y(), view->list()->geometry().bottom());
    EXPECT_LE(view->settingsButton()->mapTo(view, QPoint()).y() + view->settingsButton()->height(), view->height());
}

TEST(UsageBar, FillWidthIsTheClampedShare)
{
    // The fraction is clamped to the range 0 to 1 before scaling, so -0.2 gives 0, 1.7 gives the
    // full 200 and NaN gives 0.
    EXPECT_EQ(UsageBar::fillWidth(-0.2, 200), 0);
    EXPECT_EQ(UsageBar::fillWidth(1.7, 200), 200);
    EXPECT_EQ(UsageBar::fillWidth(0.5, 200), 100);
    EXPECT_EQ(UsageBar::fillWidth(std::nan(""), 200), 0);

    // Drawn: the track alone, half filled, fully covered.
    for (const auto& [fraction, redColumns] : {std::pair{-0.2, 0}, {0.5, 100}, {1.7, 200}}) {
        // The bar is rendered with a real 6-pixel height so the fill can be measured on its middle
        // row.
        UsageBar bar(fraction, QColor(255, 0, 0), 6);
        bar.resize(200, 6);
        QImage img(200, 6, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        bar.render(&img);
        int red = 0;
        for (int x = 0; x < 200; ++x) {
            const QColor c = img.pixelColor(x, 3);
            // A column counts as filled only if it is strongly red with little green, so the white
            // background and the track are not counted.
            red += c.red() > 200 && c.green() < 60;
        }
        // A tolerance of 3 columns allows for partly covered pixels at the ends of the fill.
        EXPECT_NEAR(red, redColumns, 3) << fraction;
    }
}

} // namespace

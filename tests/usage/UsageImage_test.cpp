// The status images of the Claude (three bars) and Codex (two bars) usage
// modules, read by pixels: column widths, bar geometry, fills at 0, half,
// full and over 100 %, labels, the empty state, monochrome, light and dark.

#include "UsageModuleSupport.h"
#include "framework/DrawingTestSupport.h"
#include "framework/MenuBarImage.h"
#include "platform/StatusItem.h"
#include "usage/claude/AnthropicModule.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/codex/CodexModule.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexViewModel.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using usagetest::pixel;

namespace {

// These match the account colour, background override and text override the fixture sets, so
// pixels can be classified by colour.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kYellow(255, 255, 0);

// An antialiased edge with alpha at or below the threshold does not count, and each channel may
// differ by less than 40.
bool near(const QColor& c, const QColor& want, int alpha = 200)
{
    return c.alpha() > alpha && std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
           std::abs(c.blue() - want.blue()) < 40;
}

// Points of colour `want` along a row (y from the bottom) between x0 and x1.
double run(const QImage& img, double y, double x0, double x1, const QColor& want)
{
    int n = 0;
    // Samples the centre of each point, so the count approximates the length of the run in points.
    for (double x = x0; x < x1; x += 1)
        n += near(pixel(img, x + 0.5, y), want);
    return n;
}

// Mirrors the column width under test: label advance rounded up plus 4, kept within 22…76; an
// empty label gives 4, so 22.
double labelWidth(const QString& label, double size)
{
    return std::clamp(std::ceil(MenuBarImage::metrics(MenuBarImage::labelFont(size)).horizontalAdvance(label)) + 4,
                      22.0, 76.0);
}

// SetUp gives both module settings a fixed blue background, yellow text and colour mode so pixel
// colours in the images are predictable.
class UsageImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        claudeSettings = std::make_unique<AnthropicSettings>(*env.defaults);
        codexSettings = std::make_unique<CodexSettings>(*env.defaults);
        for (ModuleSettingsBase* s : std::initializer_list<ModuleSettingsBase*>{claudeSettings.get(), codexSettings.get()}) {
            s->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
            s->setTextHexOverride(QStringLiteral("#FFFF00FF"));
            s->setMonochromeOverride(false);
        }
    }

    // A Claude module whose accounts get these (session, weekly, credit) fractions.
    std::unique_ptr<AnthropicModule> claude(const QList<std::pair<QString, std::array<double, 3>>>& columns)
    {
        // Account ids are the column indexes, so each scripted call is matched to its fractions
        // through id.toInt().
        QList<AnthropicAccount> accounts;
        for (qsizetype i = 0; i < columns.size(); ++i)
            accounts << AnthropicAccount{QString::number(i), columns[i].first, "#FF0000", "", std::nullopt};
        claudeSettings->setAccounts(accounts);
        auto provider = std::make_unique<usagetest::ScriptedProvider>();
        auto calls = provider->calls;
        AnthropicModule::Dependencies deps;
        deps.settings = claudeSettings.get();
        deps.mockProvider = std::move(provider);
        deps.lookupCredential = [](const QString&) { return CredentialStore::Lookup{}; };
        auto m = std::make_unique<AnthropicModule>(std::move(deps));
        m->start();
        // Waits until every account has been asked once, then answers each call with its own
        // fractions in the order the calls arrived.
        EXPECT_TRUE(zvtest::waitUntil([&] { return calls->size() == size_t(columns.size()); }, 10s));
        for (const auto& call : *calls) {
            const auto& f = columns[call.account.id.toInt()].second;
            AccountUsage u;
            u.session.allModels = f[0];
            u.weekly.allModels = f[1];
            // The credit fraction f[2] becomes used f[2] × 10 of a total of 10.
            u.credit = CreditUsage{f[2] * 10, 10, 0};
            u.ok = true;
            call.completion(UsageResult::success(u));
        }
        return m;
    }

    // A Codex module whose accounts read these (5-hour, weekly) fractions.
    std::unique_ptr<CodexModule> codex(const QList<std::pair<QString, std::array<double, 2>>>& columns)
    {
        QList<CodexAccount> accounts;
        for (qsizetype i = 0; i < columns.size(); ++i)
            accounts << CodexAccount{QString::number(i), columns[i].first, "#FF0000", QString::number(i)};
        codexSettings->setAccounts(accounts);
        CodexModule::Dependencies deps;
        deps.settings = codexSettings.get();
        // columns is captured by value, so the read function holds its own copy of the list.
        deps.read = [columns](const std::optional<QString>& dir) -> std::optional<CodexUsage> {
            const auto& f = columns[dir->toInt()].second;
            return CodexUsage{f[0], "", f[1], "", "", {}};
        };
        auto m = std::make_unique<CodexModule>(std::move(deps));
        m->start();
        // The image is only read once the module has finished its first refresh.
        EXPECT_TRUE(zvtest::waitUntil([&] { return !m->refreshing(); }, 10s));
        return m;
    }

    // Declared before the settings, which SetUp builds from env.defaults; members are destroyed in
    // reverse order, so the settings go before env.
    usagetest::Env env;
    drawtest::PinnedFont font;
    std::unique_ptr<AnthropicSettings> claudeSettings;
    std::unique_ptr<CodexSettings> codexSettings;
};

TEST_F(UsageImageTest, ColumnWidthsFromTheLabels)
{
    const QString longLabel = "An account name far too long to fit";
    ASSERT_GT(MenuBarImage::metrics(MenuBarImage::labelFont(7)).horizontalAdvance(longLabel), 76);
    struct Case {
        QStringList labels;
        double width;
    };
    // Columns sit 5 points apart, so three columns add two gaps: 10 points.
    const Case cases[] = {
        {{""}, 22},
        {{"Work"}, labelWidth("Work", 7)},
        {{longLabel}, 76},
        {{"", "Work", longLabel}, 22 + labelWidth("Work", 7) + 76 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.join('|').toStdString());
        QList<std::pair<QString, std::array<double, 3>>> three;
        QList<std::pair<QString, std::array<double, 2>>> two;
        for (const QString& l : c.labels) {
            three.append({l, {0, 0, 0}});
            two.append({l, {0, 0}});
        }
        auto a = claude(three);
        auto b = codex(two);
        // Both images are asked for at scale 2; sizes are in points, 24 high.
        for (const StatusImage& img : {a->image(Appearance::Dark, 2.0), b->image(Appearance::Dark, 2.0)}) {
            EXPECT_DOUBLE_EQ(img.size().width(), c.width);
            EXPECT_DOUBLE_EQ(img.size().height(), 24);
            EXPECT_FALSE(img.isTemplate);
        }
        EXPECT_EQ(a->statusItem()->image().deviceIndependentSize().width(), c.width) << "set on the item";
        a->stop();
        b->stop();
    }
}

TEST_F(UsageImageTest, BarsFillTheirClampedShareAboveTheLabel)
{
    // Claude: label size 7 → label band 8, three bars 13/3 high, 1.5 apart.
    // Codex at label size 5 → band 6, two bars 8.25 high: 15.75…24 and 6…14.25.
    struct Bars {
        int n;
        double labelSize;
    };
    for (const Bars& bars : {Bars{3, 7}, Bars{2, 5}}) {
        SCOPED_TRACE(bars.n);
        GlobalSettings::shared().setLabelSize(bars.labelSize);
        // Label band is the label size plus 1; bars share what remains less 1.5 per gap: Claude
        // (24 − 8 − 3) / 3 = 13/3, Codex (24 − 6 − 1.5) / 2 = 8.25.
        const double L = bars.labelSize + 1, h = (24 - L - 1.5 * (bars.n - 1)) / bars.n;
        // 1.3 and −0.2 check clamping to full and empty; 0.01 gives a fill of only 0.22 points.
        const QList<double> values{0, 0.5, 1, 1.3, -0.2, 0.01};
        QList<std::pair<QString, std::array<double, 3>>> three;
        QList<std::pair<QString, std::array<double, 2>>> two;
        for (double v : values) {
            three.append({"", {v, v, v}});
            two.append({"", {v, v}});
        }
        auto a = claude(three);
        auto b = codex(two);
        const QImage img = bars.n == 3 ? a->image(Appearance::Dark, 2.0).image : b->image(Appearance::Dark, 2.0).image;
        a->stop();
        b->stop();
        for (qsizetype i = 0; i < values.size(); ++i) {
            // All labels are empty, so every column is the minimum 22 wide.
            const double x = i * 27.0; // 22-point columns, 5 apart
            const double fill = 22 * std::clamp(values[i], 0.0, 1.0);
            for (int k = 0; k < bars.n; ++k) {
                // Bars stack downward from the top edge: bar 0 spans 24 − h…24, each next one 1.5
                // lower.
                const double top = 24 - (h + 1.5) * k, bottom = top - h;
                const double middle = (top + bottom) / 2;
                // A fill below half a point, such as 0.22, covers no sampled centre, so no red is
                // expected there.
                const double want = fill > 0.5 ? fill : 0;
                EXPECT_NEAR(run(img, middle, x, x + 22, kRed), want, 1) << values[i] << " bar " << k;
                // Blue gets a wider tolerance for the point shared with the fill's edge.
                EXPECT_NEAR(run(img, middle, x, x + 22, kBlue), 22 - want, 1.5) << values[i] << " bar " << k;
                // Edges: inside the bar at a quarter point from each, empty just outside.
                EXPECT_GT(pixel(img, x + 11, top - 0.25).alpha(), 0);
                EXPECT_GT(pixel(img, x + 11, bottom + 0.25).alpha(), 0);
                // The last bar sits on the label band, so only the bars above it have a gap to
                // check.
                if (k + 1 < bars.n) {
                    EXPECT_EQ(pixel(img, x + 11, bottom - 0.75).alpha(), 0) << "gap under bar " << k;
                }
            }
        }
    }
}

TEST_F(UsageImageTest, LabelsInTheirColumnCutAtTheTail)
{
    const QString longLabel = "An account name far too long to fit";
    // "Ab" is clamped up to the 22-point minimum and the long label down to 76, so the second
    // column starts at 22 + 5 = 27.
    auto a = claude({{"Ab", {0, 0, 0}}, {longLabel, {0, 0, 0}}});
    const QImage img = a->image(Appearance::Dark, 2.0).image;
    a->stop();
    // Yellow ink in the label band only, within each column.
    auto ink = [&](double x0, double x1, double y0, double y1) {
        int n = 0;
        for (double y = y0; y < y1; y += 0.5)
            for (double x = x0; x < x1; x += 0.5)
                n += near(pixel(img, x, y), kYellow, 60);
        return n;
    };
    // Rows below 8 are the label band; the lower alpha threshold lets antialiased glyph edges
    // count as ink.
    EXPECT_GT(ink(0, 22, 0, 8), 5);
    EXPECT_EQ(ink(0, 22, 8, 24), 0);
    EXPECT_EQ(ink(22, 27, 0, 24), 0) << "nothing in the gap between columns";
    EXPECT_GT(ink(27, 27 + 76, 0, 8), 20);
    // The cut label ends with an ellipsis before the column's end.
    EXPECT_EQ(ink(27 + 75, 27 + 76, 0, 8), 0);
}

// With no accounts both modules draw a template symbol instead of columns, in colour and
// monochrome alike.
TEST_F(UsageImageTest, EmptyStateIsATemplateSymbol)
{
    claudeSettings->setAccounts({});
    codexSettings->setAccounts({});
    for (bool mono : {false, true}) {
        claudeSettings->setMonochromeOverride(mono);
        codexSettings->setMonochromeOverride(mono);
        auto a = claude({});
        auto b = codex({});
        for (const StatusImage& img : {a->image(Appearance::Dark, 2.0), b->image(Appearance::Dark, 2.0)}) {
            EXPECT_DOUBLE_EQ(img.size().width(), 22);
            EXPECT_DOUBLE_EQ(img.size().height(), 24);
            EXPECT_TRUE(img.isTemplate);
            int inside = 0, outside = 0;
            for (int y = 0; y < img.image.height(); ++y)
                for (int x = 0; x < img.image.width(); ++x) {
                    // Bounds are doubled because the image is at scale 2; the square spans rows
                    // 4…20 of 24, symmetric vertically, so counting rows from the top gives the
                    // same test.
                    const bool in = x >= 3 * 2 && x < 19 * 2 && y >= 4 * 2 && y < 20 * 2;
                    if (img.image.pixelColor(x, y).alpha() > 0)
                        ++(in ? inside : outside);
                }
            EXPECT_GT(inside, 20) << "the symbol is drawn";
            EXPECT_EQ(outside, 0) << "inside its 16-point square at x 3";
        }
        a->stop();
        b->stop();
    }
}

TEST_F(UsageImageTest, MonochromeAndTheStripAppearance)
{
    // Monochrome: black bars, black track at the background's opacity, a template.
    claudeSettings->setMonochromeOverride(true);
    claudeSettings->setBackgroundHexOverride(QStringLiteral("#0000FF80"));
    auto a = claude({{"", {0.5, 0.5, 0.5}}});
    const StatusImage mono = a->image(Appearance::Dark, 2.0);
    a->stop();
    EXPECT_TRUE(mono.isTemplate);
    // At y 22 the top bar is sampled: x 2 lies in the half that is filled, x 20 in the empty
    // track.
    const QColor fill = pixel(mono.image, 2, 22), track = pixel(mono.image, 20, 22);
    EXPECT_EQ(fill.alpha(), 255);
    EXPECT_EQ(fill.black(), 255);
    // The track's alpha follows the background override's 0x80, about 128.
    EXPECT_NEAR(track.alpha(), 128, 2);
    EXPECT_LT(track.lightness(), 10);

    // In colour, without a text override, the label follows the strip: light
    // text on a dark strip, dark text on a light one; an unreadable account
    // colour is the system orange of that appearance.
    claudeSettings->setMonochromeOverride(false);
    claudeSettings->setTextHexOverride(std::nullopt);
    GlobalSettings::shared().setTextHex(QStringLiteral("auto"));
    // "nope" is not a readable colour, so the bar should take the appearance's orange.
    QList<AnthropicAccount> accounts{{"0", "Mm", "nope", "", std::nullopt}};
    a = claude({{"Mm", {1, 1, 1}}});
    // Accounts are replaced after the fetch was answered; the test expects the full bar of id 0 to
    // be drawn in that orange.
    claudeSettings->setAccounts(accounts);
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QImage img = a->image(appearance, 2.0).image;
        int lightInk = 0, darkInk = 0;
        // Opaque ink in the label band is split into light and dark by lightness 128; only the
        // colour matching the appearance may appear.
        for (double y = 0; y < 8; y += 0.5)
            for (double x = 0; x < 22; x += 0.5) {
                const QColor c = pixel(img, x, y);
                if (c.alpha() > 150)
                    ++(c.lightness() > 128 ? lightInk : darkInk);
            }
        SCOPED_TRACE(appearance == Appearance::Light ? "light" : "dark");
        EXPECT_GT(appearance == Appearance::Light ? darkInk : lightInk, 5);
        EXPECT_EQ(appearance == Appearance::Light ? lightInk : darkInk, 0);
        EXPECT_TRUE(near(pixel(img, 11, 22), SystemColors::color(SystemColorName::Orange, appearance)));
    }
    a->stop();
}

} // namespace

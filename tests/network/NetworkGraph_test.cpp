// The network graph's layouts, styles, scale floor, base lines and bar
// widths, measured on rendered pixels; its configuration; and the module's
// status image.

#include "network/GraphConfig.h"
#include "network/GraphNSView.h"
#include "network/NetworkGraph.h"
#include "network/NetworkModule.h"
#include "network/NetworkSettings.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

const QColor kDown(0, 200, 0);
const QColor kUp(0, 0, 255);

GraphConfig config(DisplayMode mode, DisplayStyle style, double lineWidth = 1.0)
{
    GraphConfig c;
    c.mode = mode;
    c.style = style;
    c.downColor = kDown;
    c.upColor = kUp;
    c.lineWidth = lineWidth;
    return c;
}

// Renders into a w × h image at one pixel per point, y up as the status image draws.
QImage render(int w, int h, const std::vector<NetSample>& samples, const GraphConfig& c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, h);
    p.scale(1, -1);
    NetworkGraph::draw(p, QRectF(0, 0, w, h), samples, c);
    return image;
}

// The pixel covering the unit square whose lower-left corner is (x, y) in graph coordinates.
QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, image.height() - 1 - y);
}

// The painted width along the row at height y: the sum of coverage (alpha) in points.
double coverage(const QImage& image, int y, int x0 = 0, int x1 = -1)
{
    if (x1 < 0)
        x1 = image.width();
    double sum = 0;
    for (int x = x0; x < x1; ++x)
        sum += at(image, x, y).alphaF();
    return sum;
}

bool isColor(const QColor& c, const QColor& want)
{
    return c.alpha() > 200 && std::abs(c.red() - want.red()) < 8 && std::abs(c.green() - want.green()) < 8
        && std::abs(c.blue() - want.blue()) < 8;
}

std::vector<NetSample> samples(std::initializer_list<std::pair<double, double>> list)
{
    std::vector<NetSample> out;
    for (auto [d, u] : list)
        out.push_back({d, u});
    return out;
}

} // namespace

TEST(NetworkGraph, BaseLinesByMode)
{
    // Fewer than two samples: only the base lines, whatever the values.
    for (const auto& list : {samples({}), samples({{1e9, 1e9}})}) {
        const QImage opposing = render(38, 20, list, config(DisplayMode::opposing, DisplayStyle::bars));
        EXPECT_TRUE(isColor(at(opposing, 10, 19), kDown)); // line at y = 19.5 in the download colour
        EXPECT_TRUE(isColor(at(opposing, 10, 0), kUp));    // line at y = 0.5 in the upload colour
        for (int y = 1; y < 19; ++y)
            EXPECT_EQ(coverage(opposing, y), 0) << y;

        const QImage stacked = render(38, 20, list, config(DisplayMode::stacked, DisplayStyle::line));
        EXPECT_TRUE(isColor(at(stacked, 10, 0), kDown));
        for (int y = 1; y < 20; ++y)
            EXPECT_EQ(coverage(stacked, y), 0) << y;

        // Mirrored: one line through the middle, in the download colour.
        const QImage mirrored = render(38, 20, list, config(DisplayMode::mirrored, DisplayStyle::bars, 2.0));
        EXPECT_TRUE(isColor(at(mirrored, 10, 9), kDown));
        EXPECT_TRUE(isColor(at(mirrored, 10, 10), kDown));
        EXPECT_EQ(coverage(mirrored, 0) + coverage(mirrored, 19), 0);
    }
}

TEST(NetworkGraph, ScaleHasA64KiBFloorAndFollowsTheLargestValue)
{
    // Five samples in 50 points: x = 0, 12.5, 25, 37.5, 50. The middle bar is 8 wide around x = 25.
    auto heightAt25 = [](const std::vector<NetSample>& list) {
        const QImage img = render(50, 20, list, config(DisplayMode::stacked, DisplayStyle::bars));
        int h = 0;
        for (int y = 1; y < 20; ++y) // row 0 holds the base line
            if (at(img, 25, y).alpha() > 128)
                h = y + 1;
        return h;
    };
    EXPECT_EQ(heightAt25(samples({{0, 0}, {0, 0}, {32768, 0}, {0, 0}, {0, 0}})), 10); // half the floor
    EXPECT_EQ(heightAt25(samples({{0, 0}, {0, 0}, {1024, 0}, {0, 0}, {0, 0}})), 0);   // under half a point: no bar
    EXPECT_EQ(heightAt25(samples({{0, 0}, {0, 0}, {1 << 20, 0}, {0, 0}, {0, 0}})), 20);
    EXPECT_EQ(heightAt25(samples({{0, 0}, {0, 0}, {1 << 19, 0}, {0, 0}, {1 << 20, 0}})), 10);

    // All zero in bars: no bar at all, only the base line.
    const QImage zero = render(50, 20, samples({{0, 0}, {0, 0}, {0, 0}}), config(DisplayMode::stacked, DisplayStyle::bars));
    for (int y = 1; y < 20; ++y)
        EXPECT_EQ(coverage(zero, y), 0);
}

TEST(NetworkGraph, BarWidthsAndDirections)
{
    const double full = 1 << 20;
    // Three samples in 38 points: slot 12.67; the middle bar sits on x = 19.
    const auto three = samples({{0, 0}, {full, full}, {0, 0}});
    struct Case {
        DisplayMode mode;
        int downY, upY;      // a row inside each series' bar
        double downW, upW;   // expected widths
    } cases[] = {
        {DisplayMode::stacked, 15, 3, 38.0 / 3 * 0.8, 38.0 / 3 * 0.4},
        {DisplayMode::mirrored, 15, 4, 38.0 / 3 * 0.7, 38.0 / 3 * 0.7},
        {DisplayMode::opposing, 15, 4, 38.0 / 3 * 0.7, 38.0 / 3 * 0.7},
    };
    for (const Case& c : cases) {
        GraphConfig cfg = config(c.mode, DisplayStyle::bars);
        cfg.upColor = QColor(0, 0, 255); // drawn in front
        const QImage img = render(38, 20, three, cfg);
        // Each width alone: overlapping edges of two bars would add up their soft pixels.
        const QImage upOnly = render(38, 20, samples({{0, 0}, {0, full}, {0, 0}}), cfg);
        EXPECT_NEAR(coverage(upOnly, c.upY), c.upW, 0.1) << int(c.mode);
        // The download width where the upload bar does not reach (stacked: upload is in front everywhere).
        if (c.mode == DisplayMode::stacked) {
            GraphConfig downOnly = cfg;
            const QImage d = render(38, 20, samples({{0, 0}, {full, 0}, {0, 0}}), downOnly);
            EXPECT_NEAR(coverage(d, c.downY), c.downW, 0.1);
        } else {
            EXPECT_NEAR(coverage(img, c.downY), c.downW, 0.1) << int(c.mode);
            EXPECT_TRUE(isColor(at(img, 19, c.downY), kDown));
            EXPECT_TRUE(isColor(at(img, 19, c.upY), kUp));
        }
    }
    // Mirrored: a full download reaches the top edge, a full upload the bottom one.
    const QImage mirrored = render(38, 20, three, config(DisplayMode::mirrored, DisplayStyle::bars));
    EXPECT_TRUE(isColor(at(mirrored, 19, 19), kDown));
    EXPECT_TRUE(isColor(at(mirrored, 19, 0), kUp));
    // Opposing: download hangs from the top, upload rises from the bottom, each half the height.
    const QImage opp = render(38, 20, samples({{0, 0}, {full, 0}, {0, 0}}), config(DisplayMode::opposing, DisplayStyle::bars));
    EXPECT_TRUE(isColor(at(opp, 19, 12), kDown));
    EXPECT_EQ(at(opp, 19, 8).alpha(), 0);

    // 60 samples in 38 points: slot 0.63, so bars are one point wide (the minimum).
    std::vector<NetSample> sixty(60);
    sixty[30] = {full, 0};
    const QImage narrow = render(38, 20, sixty, config(DisplayMode::stacked, DisplayStyle::bars));
    EXPECT_NEAR(coverage(narrow, 10), 1.0, 0.05);
}

TEST(NetworkGraph, LinesFillUnderDownloadAlwaysAndUnderUploadOutsideStacked)
{
    const auto list = samples({{65536, 16384}, {65536, 16384}, {65536, 16384}});
    GraphConfig c = config(DisplayMode::stacked, DisplayStyle::line);
    c.downColor = QColor(0, 200, 0, 128); // alpha 0.5 × fill 0.3 = 0.15
    const QImage stacked = render(40, 20, list, c);
    // Between the upload line (y = 5) and the download line (y = 20): only the download area.
    const QColor area = at(stacked, 20, 10);
    EXPECT_NEAR(area.alphaF(), 0.15, 0.01);
    EXPECT_EQ(area.blue(), 0);
    // Under the upload line the upload area is not filled in stacked mode.
    EXPECT_EQ(at(stacked, 20, 2).blue(), 0);

    const QImage mirrored = render(40, 20, list, config(DisplayMode::mirrored, DisplayStyle::line));
    // Upload hangs from the middle (y = 10) down to y = 7.5: filled in the upload colour.
    const QColor upArea = at(mirrored, 20, 8);
    EXPECT_GT(upArea.blue(), 200);
    EXPECT_NEAR(upArea.alphaF(), 0.3, 0.02);
    // Lines at zero lie on their bases: nothing above the middle line with no download.
    const QImage quiet = render(40, 20, samples({{0, 0}, {0, 0}}), config(DisplayMode::mirrored, DisplayStyle::line));
    EXPECT_EQ(coverage(quiet, 15), 0);
}

TEST(NetworkGraph, BackgroundIsRoundedAndClips)
{
    GraphConfig c = config(DisplayMode::stacked, DisplayStyle::bars);
    c.backgroundColor = QColor(255, 0, 0);
    const QImage img = render(38, 16, samples({{1 << 20, 0}, {1 << 20, 0}}), c);
    EXPECT_TRUE(isColor(at(img, 19, 8), QColor(255, 0, 0)));
    // Radius 2.5 leaves the corner pixel mostly uncovered.
    EXPECT_LT(at(img, 0, 15).alpha(), 128);
}

TEST(GraphConfig, FromSettingsAndViewDefaults)
{
    zvtest::ScopedXdgHome home;
    UserDefaults defaults(home.configHome() + "/g.plist");
    GlobalSettings global(defaults);
    global.setForegroundHex("#112233FF");
    NetworkSettings settings(defaults, &global);
    settings.setDisplayMode(DisplayMode::opposing);
    settings.setDisplayStyle(DisplayStyle::bars);
    settings.setUpColorHex("#C25023FF");
    GraphConfig c = GraphConfig::from(settings, 1.5);
    EXPECT_EQ(c.mode, DisplayMode::opposing);
    EXPECT_EQ(c.style, DisplayStyle::bars);
    EXPECT_EQ(c.downColor.resolved(Appearance::Light), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(c.upColor.resolved(Appearance::Light), QColor(0xC2, 0x50, 0x23));
    EXPECT_EQ(c.lineWidth, 1.5);
    EXPECT_EQ(c.fillAlpha, 0.3);
    EXPECT_FALSE(c.backgroundColor);
    settings.setUpColorHex("not a colour");
    EXPECT_EQ(GraphConfig::from(settings, 1).upColor, DynamicColor::system(SystemColorName::Blue));

    GraphNSView view;
    EXPECT_EQ(view.config().mode, DisplayMode::stacked);
    EXPECT_EQ(view.config().style, DisplayStyle::line);
    EXPECT_EQ(view.config().downColor, DynamicColor::system(SystemColorName::Green));
    EXPECT_EQ(view.config().upColor, DynamicColor::system(SystemColorName::Blue));
    EXPECT_EQ(view.config().lineWidth, 1.5);
    EXPECT_EQ(view.config().fillAlpha, 0.3);
    EXPECT_FALSE(view.config().backgroundColor);
}

// ---- The status image ---------------------------------------------------------

namespace {

struct ImageFixture {
    zvtest::ScopedXdgHome home;
    UserDefaults defaults{home.configHome() + "/img.plist"};
    GlobalSettings global{defaults};
    NetworkSettings settings{defaults, &global};
};

} // namespace

TEST(NetworkImage, WidthWithAndWithoutNumbersAndLabel)
{
    ImageFixture f;
    GlobalSettings::shared().setLabelSize(7); // the image builder reads the shared label size
    NetworkModule::Dependencies deps;
    deps.settings = &f.settings;
    NetworkModule module(deps);

    f.settings.setShowNumbers(false);
    StatusImage img = module.image(Appearance::Light, 1);
    EXPECT_EQ(img.size(), QSizeF(38, 24));

    f.settings.setShowNumbers(true);
    EXPECT_EQ(NetworkModule::numbersFontSize(24), 9);   // 11.5 limited to 9
    EXPECT_EQ(NetworkModule::numbersFontSize(16), 7.5); // with a 7-point label: H = 24 − 8
    EXPECT_EQ(NetworkModule::numbersFontSize(8), 5);
    const double width = module.contentWidth();
    EXPECT_GT(width, 44 + 9 + 2);
    EXPECT_EQ(width, std::ceil(width));
    img = module.image(Appearance::Light, 1);
    EXPECT_EQ(img.size(), QSizeF(width, 24));
    // Before any tick the numbers read zero: the column holds drawn text.
    double ink = 0;
    for (int x = 45; x < img.image.width(); ++x)
        for (int y = 0; y < 24; ++y)
            ink += img.image.pixelColor(x, y).alphaF();
    EXPECT_GT(ink, 5);

    // A label: the numbers shrink with the smaller height; a long label widens the image up to 120.
    f.settings.setLabel("NET");
    EXPECT_LT(module.contentWidth(), width);
    f.settings.setShowNumbers(false);
    f.settings.setLabel(QString(60, QLatin1Char('W')));
    EXPECT_EQ(module.image(Appearance::Light, 1).size(), QSizeF(120, 24));
}

TEST(NetworkImage, MonochromeIsATemplateWithHalfAlphaUpload)
{
    ImageFixture f;
    NetworkModule::Dependencies deps;
    deps.settings = &f.settings;
    double now = 0;
    QTemporaryDir dir;
    zvtest::writeFile(dir.path() + "/proc/net/dev", "h\nh\n en0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    deps.monitor = NetworkMonitor(NetCounters(dir.path() + "/proc", dir.path() + "/sys"), [&] { return now; });
    deps.addresses = [] { return InterfaceInfo::Addresses{}; };
    NetworkModule module(deps);
    f.settings.setShowNumbers(false);
    f.settings.setDisplayMode(DisplayMode::opposing);
    f.settings.setDisplayStyle(DisplayStyle::bars);
    f.settings.setUpColorHex("#FF0000FF");
    f.settings.setInterfaceMode(InterfaceMode::all);
    f.settings.setMonochromeOverride(true);
    module.tick();
    for (int i = 1; i <= 3; ++i) {
        now = i;
        zvtest::writeFile(dir.path() + "/proc/net/dev",
                          QStringLiteral("h\nh\n en0: 0 0 0 0 0 0 0 0 %1 0 0 0 0 0 0 0\n").arg(i << 21).toUtf8());
        module.tick();
    }
    const StatusImage img = module.image(Appearance::Light, 1);
    EXPECT_TRUE(img.isTemplate);
    // The upload bars rise from the bottom in black at half opacity, never in the stored red.
    const QColor bar = img.image.pixelColor(37, 24 - 1 - 5);
    EXPECT_EQ(bar.red(), 0);
    EXPECT_NEAR(bar.alphaF(), 0.5, 0.08);
}

namespace {

// The strip's graph at one pixel per point, as the status image draws it.
QImage renderStrip(int w, int h, const std::vector<NetSample>& list, const GraphConfig& c, qreal ratio = 1)
{
    QImage image(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, h);
    p.scale(1, -1);
    NetworkGraph::drawStrip(p, QRectF(0, 0, w, h), list, c);
    return image;
}

// Columns (from the left) whose pixels differ between two images.
std::vector<int> differingColumns(const QImage& a, const QImage& b)
{
    std::vector<int> columns;
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns.push_back(x);
                break;
            }
    return columns;
}

} // namespace

TEST(NetworkStripGraph, EachBarIsOneWholePixelColumnAWholeNumberOfPixelsHigh)
{
    GraphConfig c = config(DisplayMode::opposing, DisplayStyle::bars);
    c.backgroundColor = DynamicColor(QColor(0, 0, 0, 40));
    const std::vector<NetSample> quiet(60, NetSample{});
    const QImage backdrop = renderStrip(38, 24, quiet, c);
    // Nothing but the background and base lines, as draw() gives them.
    QImage reference(38, 24, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, 24);
        p.scale(1, -1);
        NetworkGraph::draw(p, QRectF(0, 0, 38, 24), quiet, c);
    }
    EXPECT_EQ(backdrop, reference);

    struct Case {
        const char* what;
        int index;
        NetSample sample;
        int column;
        int top, height; // rows from the top
    } cases[] = {
        // Sample 30 of 60 sits at 38 × 30 / 59 = 19.3: its bar is column 19 alone.
        {"download at full scale hangs from the top", 30, {1 << 20, 0}, 19, 0, 12},
        {"upload of a third rises from the bottom", 30, {0, (1 << 20) / 3.0}, 19, 20, 4},
        {"the oldest stands whole at the left edge", 0, {1 << 20, 0}, 0, 0, 12},
        {"the newest stands whole at the right edge", 59, {0, 1 << 20}, 37, 12, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<NetSample> list(60, NetSample{});
        list[size_t(k.index)] = k.sample;
        list[10] = {1 << 20, 1 << 20}; // sets the scale to 1 MiB/s
        std::vector<NetSample> scaleOnly(60, NetSample{});
        scaleOnly[10] = list[10];
        const QImage with = renderStrip(38, 24, list, c);
        const QImage without = renderStrip(38, 24, scaleOnly, c);
        EXPECT_EQ(differingColumns(with, without), std::vector<int>{k.column});
        const QColor colour = k.sample.down > 0 ? kDown : kUp;
        // Solid down the middle of the bar, untouched above and below it.
        for (int y = 0; y < 24; ++y) {
            const bool inBar = y >= k.top && y < k.top + k.height;
            if (inBar && y > k.top + 1 && y < k.top + k.height - 2) {
                EXPECT_TRUE(isColor(with.pixelColor(k.column, y), colour)) << y;
            } else if (!inBar) {
                EXPECT_EQ(with.pixel(k.column, y), without.pixel(k.column, y)) << y;
            }
        }
    }
}

TEST(NetworkStripGraph, TheRoundedBackgroundStillClipsTheBars)
{
    GraphConfig c = config(DisplayMode::stacked, DisplayStyle::bars);
    c.backgroundColor = DynamicColor(QColor(0, 0, 0, 40));
    std::vector<NetSample> list(60, NetSample{1 << 20, 0}); // full bars everywhere
    const QImage img = renderStrip(38, 24, list, c);
    // A corner pixel of the 2.5-point radius keeps only part of the bar; the middle is solid.
    EXPECT_LT(img.pixelColor(0, 0).alpha(), 160);
    EXPECT_LT(img.pixelColor(37, 0).alpha(), 160);
    EXPECT_TRUE(isColor(img.pixelColor(0, 12), kDown));
    EXPECT_TRUE(isColor(img.pixelColor(37, 12), kDown));
    // Without a background nothing is clipped.
    c.backgroundColor.reset();
    EXPECT_TRUE(isColor(renderStrip(38, 24, list, c).pixelColor(0, 0), kDown));
}

TEST(NetworkStripGraph, KeyFollowsOnlyWhatIsDrawn)
{
    const auto key = [](const std::vector<NetSample>& list, const GraphConfig& c) {
        ImageKey k;
        NetworkGraph::addStripToKey(k, QRectF(0, 0, 38, 24), list, c, 1);
        return k.value();
    };
    const GraphConfig bars = config(DisplayMode::opposing, DisplayStyle::bars);
    // A quiet link whose history moves on draws the same picture.
    std::vector<NetSample> quiet(40, NetSample{100, 50});
    const auto before = key(quiet, bars);
    quiet.push_back({120, 20});
    EXPECT_EQ(key(quiet, bars), before);
    // A bar that grows by a pixel is seen; so is a colour or a mode.
    std::vector<NetSample> busy(60, NetSample{});
    busy[59] = {40000, 0};
    const auto one = key(busy, bars);
    busy[59] = {40100, 0}; // 7.32 → 7.34 points: still 7 pixels
    EXPECT_EQ(key(busy, bars), one);
    busy[59] = {44000, 0};
    EXPECT_NE(key(busy, bars), one);
    GraphConfig other = bars;
    other.upColor = kDown;
    EXPECT_NE(key(busy, other), key(busy, bars));
    EXPECT_NE(key(busy, config(DisplayMode::stacked, DisplayStyle::bars)), key(busy, bars));
    // Lines: every point counts.
    const GraphConfig lines = config(DisplayMode::stacked, DisplayStyle::line);
    std::vector<NetSample> l(60, NetSample{100, 50});
    const auto lineKey = key(l, lines);
    l[3].down = 120;
    EXPECT_NE(key(l, lines), lineKey);
}

TEST(NetworkStripGraph, LinesAreDrawnAsDrawDrawsThem)
{
    std::vector<NetSample> list(60);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = {50000 * (1 + std::sin(double(i) * 0.9)), 30000 * (1 + std::cos(double(i) * 1.3))};
    for (DisplayMode mode : {DisplayMode::stacked, DisplayMode::mirrored, DisplayMode::opposing}) {
        SCOPED_TRACE(int(mode));
        GraphConfig c = config(mode, DisplayStyle::line);
        c.backgroundColor = DynamicColor(QColor(0, 0, 0, 40));
        QImage reference(38, 24, QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(0, 24);
            p.scale(1, -1);
            NetworkGraph::draw(p, QRectF(0, 0, 38, 24), list, c);
        }
        EXPECT_EQ(renderStrip(38, 24, list, c), reference);
    }
}

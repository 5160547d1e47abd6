/*
 * Draws the processor-load status image and feeds the popover's view model. Each tick() reads one
 * CPULoad from the monitor, appends its mean to a history capped at historyCap, pushes history,
 * per-core values and mean into the model, and refreshes the top processes only while the popover
 * is shown. image() keys every visible input, rounded to device pixels, and draw() runs only when
 * that key changes. draw() lays out the single bar, the per-core bars and the graph left to right,
 * 5 points apart, with the widths that widths() computes from the settings.
 */
#include "system/CPUModule.h"

#include "framework/MenuBarImage.h"
#include "framework/MeterGraph.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/Symbols.h"
#include "settings/ColorHex.h"
#include "settings/GlobalSettings.h"
#include "system/CPUPopover.h"
#include "system/CPUSettings.h"
#include "system/CPUViewModel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A bar row: bars one point apart over the whole rectangle.
void barRow(QPainter& p, const QRectF& rect, std::span<const double> values, const QColor& color,
            const QColor& track)
{
    MeterGraph::drawStripBars(p, rect, values, color, track, 1.0);
}

} // namespace

// Every field of an empty Dependencies falls back to this machine's settings, counters, layout and
// clock.
CPUModule::CPUModule() : CPUModule(Dependencies{}) {}

// coreCount_ is kept at least 1 even when the count reads 0, so widths() always reserves some
// width for per-core bars.
CPUModule::CPUModule(Dependencies deps)
    : StatusItemModule(Shell{QStringLiteral("cpu"), QStringLiteral("CPU usage"), QStringLiteral("CPU Settings…"),
                             QString::fromLatin1(CPUSettings::notificationName), TimerKind::RunLoop, 0.15, 0, {}, {}})
    , coreCount_(std::max(1, deps.coreCount ? *deps.coreCount : KernelCounters::activeProcessorCount()))
    , settings_(deps.settings ? deps.settings : &CPUSettings::shared())
    , monitor_(deps.counters ? std::move(*deps.counters) : KernelCounters())
    , layout_(deps.layout ? *deps.layout : CoreLayout::counts())
    , model_(new CPUViewModel(this))
    , openActivityMonitor_(deps.openActivityMonitor
                               ? std::move(deps.openActivityMonitor)
                               : [](SystemApp::ActivityTab tab) { SystemApp::openActivityMonitor(tab); })
    , topApps_(ProcMetric::cpu, std::move(deps.topProcesses), std::move(deps.now), topAppsCadence)
{
    // tick() pushes before it trims, so the vector briefly holds historyCap + 1 values; reserving
    // that many means it never reallocates.
    history_.reserve(historyCap + 1);
}

CPUModule::~CPUModule() = default;

std::optional<double> CPUModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* CPUModule::makePopoverView()
{
    // The popover's buttons hold a guarded pointer, so a click after this module is destroyed does
    // nothing instead of calling into a dead object.
    QPointer<CPUModule> self(this);
    view_ = new CPUPopover(
        *model_, *settings_, layout_, [self] {
            if (self)
                self->openSettingsFromPopover();
        },
        [self] {
            if (self)
                self->openActivityMonitor_(SystemApp::ActivityTab::cpu);
        });
    return view_;
}

void CPUModule::tick()
{
    lastLoad_ = monitor_.sample();
    history_.push_back(lastLoad_.overall);
    // One push per tick means this normally removes exactly one oldest sample, keeping the newest
    // 60.
    if (history_.size() > size_t(historyCap))
        history_.erase(history_.begin(), history_.end() - historyCap);
    model_->setHistory(history_);
    model_->setPerCore(lastLoad_.perCore);
    model_->setOverall(lastLoad_.overall);
    // Top processes are only worth fetching while someone can see them; the unforced call leaves
    // the pacing to the sampler.
    if (popover_->isShown())
        sampleTopApps(false);
    render();
}

void CPUModule::detailPopoverWillShow()
{
    // Refreshes first so the popover opens on a current reading, then forces a top-process request
    // instead of waiting for the next cycle.
    tick();
    sampleTopApps(true);
}

void CPUModule::sampleTopApps(bool force)
{
    // Asks for 8 processes and stores whatever list comes back in the model.
    topApps_.sample(force, 8, this, [this](std::vector<ProcStat> list) { model_->setTopApps(std::move(list)); });
}

CPUModule::Widths CPUModule::widths() const
{
    Widths w;
    // Splitting needs per-core bars shown, the split setting on, and a machine with both kinds of
    // cores.
    w.split = settings_->showPerCoreBars() && settings_->splitCores() && layout_.canSplit();
    int parts = 0;
    if (settings_->showSingleBar()) {
        w.singleBar = 8;
        ++parts;
    }
    if (settings_->showPerCoreBars()) {
        // Three points per core plus 2, or 6 when split, capped at 84. For example, 8 cores
        // unsplit give 26; 28 cores unsplit would give 86 and are held to 84.
        w.perCore = std::min(3.0 * coreCount_ + (w.split ? 6 : 2), 84.0);
        ++parts;
    }
    if (settings_->showGraph()) {
        w.graph = 36;
        ++parts;
    }
    // Single bar plus 8 unsplit cores: 8 + 26 + one 5-point gap = 39.
    w.content = w.singleBar + w.perCore + w.graph + (parts > 1 ? 5.0 * (parts - 1) : 0.0);
    return w;
}

std::optional<StatusImage> CPUModule::menubarImage(Appearance appearance)
{
    // Ratio 0 selects the application's own pixel ratio.
    return image(appearance, 0);
}

StatusImage CPUModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    const qreal ratio = MenuBarImage::pixelRatio(devicePixelRatio);
    const Widths w = widths();
    ImageKey key;
    key.add(w.singleBar).add(w.perCore).add(w.graph).add(w.split).add(ratio);
    // With nothing to show, the key holds only zero widths and the ratio, so the processor symbol
    // is drawn once and reused.
    if (w.content > 0) {
        const EffAppearance eff = settings_->effAppearance();
        const QString label = settings_->label();
        const double labelSize = GlobalSettings::shared().labelSize();
        MenuBarImage::addToKey(key, label, labelSize, eff, appearance, ratio);
        // What the parts draw: heights in device pixels, graph points in the
        // rasteriser's 1/64 pixel, the efficiency colour.
        const double height = StatusBar::thickness() - (label.isEmpty() ? 0 : labelSize + 1);
        // Values are rounded to whole device pixels, so load changes too small to move a bar do
        // not cause a redraw.
        key.add(MeterGraph::stripBarPixels(lastLoad_.overall, height, ratio));
        key.add(layout_.performance).add(layout_.efficiency).add(int(lastLoad_.perCore.size()));
        if (w.perCore > 0)
            for (double v : lastLoad_.perCore)
                key.add(MeterGraph::stripBarPixels(v, height, ratio));
        if (w.split)
            key.add(ecoreColor(eff.monochrome).resolved(appearance));
        if (w.graph > 0) {
            // The count is keyed too, so a graph that has grown by one sample differs from the
            // same values in a shorter history.
            key.add(int(history_.size()));
            for (double v : history_)
                key.add(int(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * height * ratio * 64)));
        }
    }
    // The lambda runs only on a key the memo has not just built; its reference captures are used
    // inside that call.
    return memo_.get(key.value(), [&] { return draw(appearance, ratio, w); });
}

DynamicColor CPUModule::ecoreColor(bool monochrome) const
{
    if (monochrome)
        return QColor(Qt::black);
    // An override that fails to parse falls through to the module's effective foreground.
    if (const std::optional<QString> hex = settings_->ecoreColorHexOverride())
        if (const auto c = ColorHex::parse(*hex))
            return *c;
    return settings_->effForeground();
}

StatusImage CPUModule::draw(Appearance appearance, qreal ratio, const Widths& w) const
{
    const double H = StatusBar::thickness();
    // The 22-point canvas holds a 16-point symbol at x 3, centred vertically.
    if (w.content <= 0) {
        // Nothing to draw: the processor symbol, always a template.
        QImage img(int(std::ceil(22 * ratio)), int(std::ceil(H * ratio)), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::transparent);
        const QIcon icon = Symbols::icon(QStringLiteral("cpu"));
        if (!icon.isNull()) {
            QPainter p(&img);
            const QRectF target(3, (H - 16) / 2, 16, 16);
            QImage glyph = icon.pixmap(QSize(16, 16), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                QPainter tint(&glyph);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(glyph.rect(), Qt::black);
            }
            p.drawImage(target, glyph);
        }
        return {img, true};
    }

    // Locals give the drawing lambda stable references for the length of makeLabeled.
    const EffAppearance eff = settings_->effAppearance();
    const CPULoad& load = lastLoad_;
    const std::vector<double>& history = history_;
    const CoreLayout::Counts layout = layout_;
    const DynamicColor ecoreSetting = ecoreColor(eff.monochrome);
    const bool mono = eff.monochrome;

    return MenuBarImage::makeLabeled(
        w.content, settings_->label(), eff, appearance,
        [&](QPainter& p, const QRectF& R, const QColor& F, const QColor&, const QColor& K) {
            double x = R.left();
            if (w.singleBar > 0) {
                MeterGraph::drawStripSingleBar(p, QRectF(x, R.top(), 8, R.height()), load.overall, F, K);
                // The 5-point gap matches the one counted in widths().
                x += 8 + 5;
            }
            if (w.perCore > 0) {
                const double W = w.perCore;
                if (!w.split) {
                    barRow(p, QRectF(x, R.top(), W, R.height()), load.perCore, F, K);
                } else {
                    const CoreLayout::Split groups =
                        CoreLayout::split(load.perCore, layout.performance, layout.efficiency);
                    const double P = layout.performance, E = layout.efficiency;
                    // Three points per core while that fits; beyond 26 processors
                    // both groups shrink alike so they stay within the reserved width.
                    const double step = std::min(3.0, (W - 4) / (P + E));
                    barRow(p, QRectF(x, R.top(), step * P, R.height()), groups.performance, F, K);
                    if (!groups.efficiency.empty()) {
                        // Monochrome draws the efficiency group in the foreground, like the
                        // performance group.
                        const QColor ecore = mono ? F : ecoreSetting.resolved();
                        barRow(p, QRectF(x + step * P + 4, R.top(), step * E, R.height()), groups.efficiency,
                               ecore, K);
                    }
                }
                x += W + 5;
            }
            if (w.graph > 0) {
                const QRectF G(x, R.top(), 36, R.height());
                p.save();
                // The radius is capped at half of the graph's width and height so the rounded
                // rectangle stays valid.
                const double radius = std::min({2.5, G.width() / 2, G.height() / 2});
                QPainterPath clip;
                clip.addRoundedRect(G, radius, radius);
                // The track is filled and then used as the clip, so the line graph stays inside
                // the rounded corners; save and restore drop the clip afterwards.
                p.fillPath(clip, K);
                p.setClipPath(clip);
                MeterGraph::drawStripLineGraph(p, G, history, F, 1.0, true);
                p.restore();
            }
        },
        ratio);
}

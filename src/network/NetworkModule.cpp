/*
 * Runs the network module. Each tick samples per-interface rates from the monitor, keeps a capped
 * history per interface and for the sum of the shown interfaces, tracks peaks, and feeds the view
 * model that the popover follows. The interface mode (all, active or a custom list) decides which
 * interfaces count towards the sum and appear as rows. A started module also runs the WAN and
 * Tailscale probes on their own timers. The per-application reader runs only between
 * detailPopoverWillShow and detailPopoverDidClose. The status image is keyed on everything it
 * shows, so the memo draws it again only for a new key.
 */
#include "network/NetworkModule.h"

#include "framework/MenuBarImage.h"
#include "framework/RateFormatter.h"
#include "network/GraphConfig.h"
#include "network/NetworkGraph.h"
#include "network/NetworkPopover.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "network/TailscaleProbe.h"
#include "network/WANIPFetcher.h"
#include "platform/AddressWatcher.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "settings/ColorHex.h"
#include "settings/GlobalSettings.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Separates the digits from the unit in the width probe text.
const QChar kThinSpace(0x2009);

// Text is measured against an image, at its 96-dpi logical resolution, as MenuBarImage draws it.
const QPaintDevice* measuringDevice()
{
    // A single shared 1×1 image whose only use is its resolution for font metrics.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

QFont sizedFont(QFont f, double points)
{
    // Sizes are given in the image's 96-dpi pixels. Scaling by 72/96 gives points: 9 becomes 6.75
    // pt, an em of 9 pixels at 96 dpi.
    f.setPointSizeF(points * 72.0 / 96.0);
    return f;
}

// The system font with digits of equal width.
QFont digitsFont(double points)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setWeight(QFont::Normal);
    return sizedFont(f, points);
}

QFont arrowFont(double points)
{
    QFont f = QGuiApplication::font();
    f.setWeight(QFont::Bold);
    return sizedFont(f, points);
}

// Pushes first, then drops the oldest entries so that at most cap remain. With cap 60, the 61st
// append erases exactly the first entry.
template <class T>
void appendCapped(std::vector<T>& list, const T& value, size_t cap)
{
    list.push_back(value);
    if (list.size() > cap)
        list.erase(list.begin(), list.end() - std::ptrdiff_t(cap));
}

} // namespace

namespace {

// The default constructor's wiring: this machine's WAN and Tailscale probes and its
// per-application reader.
NetworkModule::Dependencies machineProbes()
{
    NetworkModule::Dependencies deps;
    deps.fetchWAN = [](auto done) { WANIPFetcher::fetch(0, std::move(done)); };
    deps.fetchTailscale = [](auto done) { TailscaleProbe::fetch(std::move(done)); };
    deps.startAppMonitor = NetworkModule::processNetMonitorStarter();
    return deps;
}

} // namespace

NetworkModule::NetworkModule() : NetworkModule(machineProbes()) {}

std::function<std::function<void()>(double, NetworkModule::AppsReceiver)>
NetworkModule::processNetMonitorStarter(std::optional<ProcessNetMonitor::Sources> sources)
{
    // Each call makes a new monitor. The returned stop function holds a shared pointer to it, so
    // the monitor lives as long as that function or any copy of it.
    return [sources = std::move(sources)](double interval, AppsReceiver receiver) {
        auto monitor = sources ? std::make_shared<ProcessNetMonitor>(interval, *sources)
                               : std::make_shared<ProcessNetMonitor>(interval);
        monitor->onUpdate = std::move(receiver);
        monitor->start();
        return std::function<void()>([monitor] { monitor->stop(); });
    };
}

NetworkModule::NetworkModule(Dependencies deps)
    : StatusItemModule(Shell{QStringLiteral("network"), QStringLiteral("Network throughput"),
                             QStringLiteral("Network Settings…"),
                             QString::fromLatin1(NetworkSettings::notificationName), TimerKind::RunLoop, 0.15, 0,
                             QKeySequence(Qt::CTRL | Qt::Key_Comma), {}})
    , settings_(deps.settings ? deps.settings : &NetworkSettings::shared())
    , monitor_(deps.monitor ? std::move(*deps.monitor) : NetworkMonitor())
    , model_(new NetworkViewModel(this))
    , addresses_(deps.addresses ? deps.addresses : [] { return InterfaceInfo::addresses(); })
    , openActivityMonitor_(deps.openActivityMonitor
                               ? std::move(deps.openActivityMonitor)
                               : [](SystemApp::ActivityTab tab) { SystemApp::openActivityMonitor(tab); })
    // Without the probes and the reader their popover sections stay empty.
    , fetchWAN_(std::move(deps.fetchWAN))
    , fetchTailscale_(std::move(deps.fetchTailscale))
    , startAppMonitor_(std::move(deps.startAppMonitor))
{
    // One more than the cap, because appendCapped pushes before it trims.
    aggregate_.reserve(historyCap + 1);
    // There are three cases. An injected watcher marks the cache stale. With no watcher and the
    // machine's addresses, an AddressWatcher does the marking, and addresses count as watched only
    // if it reports watching. With injected addresses and no watcher, addressesWatched_ stays
    // false and tick() lists addresses every time.
    if (deps.watchAddresses) {
        addressesWatched_ = true;
        QPointer<NetworkModule> self(this);
        // The callback may run after the module is gone, so it goes through a QPointer and then
        // does nothing.
        deps.watchAddresses([self] {
            if (self)
                self->addressesStale_ = true;
        });
    } else if (!deps.addresses) {
        addressWatcher_ = new AddressWatcher(this);
        addressesWatched_ = addressWatcher_->isWatching();
        connect(addressWatcher_, &AddressWatcher::changed, this, [this] { addressesStale_ = true; });
    }
}

NetworkModule::~NetworkModule()
{
    // The base stops a started module, but our own teardown must run while we still exist.
    if (started())
        stop();
}

std::optional<double> NetworkModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* NetworkModule::makePopoverView()
{
    // The buttons' callbacks hold a QPointer, so a press after the module is destroyed does
    // nothing.
    QPointer<NetworkModule> self(this);
    view_ = new NetworkPopover(
        *model_, *settings_,
        [self] {
            if (self)
                self->openSettingsFromPopover();
        },
        [self] {
            if (self)
                self->openActivityMonitor_(SystemApp::ActivityTab::network);
        });
    return view_;
}

void NetworkModule::start()
{
    // Probes start only on the change from stopped to started. A repeated start, or one the base
    // refuses, neither restarts their timers nor fires extra fetches.
    const bool wasStarted = started();
    StatusItemModule::start();
    if (!wasStarted && started())
        startBackgroundProbes();
}

void NetworkModule::onStop()
{
    // Deleting a timer stops its probe. Clearing the pointers lets a later start() make new
    // timers, and a second delete of nullptr does nothing.
    delete tailscaleTimer_;
    tailscaleTimer_ = nullptr;
    delete wanTimer_;
    wanTimer_ = nullptr;
    stopProcessMonitor();
}

void NetworkModule::startBackgroundProbes()
{
    // Both probes run once at once, then repeat on the timers.
    refreshWAN();
    refreshTailscale();
    // On the modules' shared wake-ups: both cadences are whole quarter seconds.
    delete tailscaleTimer_;
    // The cadences are in milliseconds and the timers take seconds, so 10000 becomes 10 s and
    // 120000 becomes 120 s.
    tailscaleTimer_ = ModuleTimer::runLoop(tailscaleCadenceMs / 1000.0, 0, this, [this] { refreshTailscale(); });
    delete wanTimer_;
    wanTimer_ = ModuleTimer::runLoop(wanCadenceMs / 1000.0, 0, this, [this] { refreshWAN(); });
}

void NetworkModule::refreshWAN()
{
    // With no probe, the model's WAN address is left as it was.
    if (!fetchWAN_)
        return;
    QPointer<NetworkModule> self(this);
    // Whatever the probe delivers, including nothing, is handed to the model as is.
    fetchWAN_([self](std::optional<QString> ip) {
        if (self)
            self->model_->setWanIP(ip);
    });
}

void NetworkModule::refreshTailscale()
{
    if (!fetchTailscale_)
        return;
    QPointer<NetworkModule> self(this);
    fetchTailscale_([self](std::optional<TailscaleStatus> status) {
        if (self)
            self->model_->setTailscale(status);
    });
}

void NetworkModule::startProcessMonitor()
{
    // Any running reader is stopped first, so opening the popover twice never leaves two readers.
    stopProcessMonitor();
    if (!startAppMonitor_)
        return;
    QPointer<NetworkModule> self(this);
    // The interval is read once here. A later change to the refresh interval reaches the reader
    // only when it is next started.
    stopAppMonitor_ = startAppMonitor_(refreshInterval(), [self](const std::vector<AppUsage>& apps) {
        if (self)
            self->model_->setTopApps(apps);
    });
}

void NetworkModule::stopProcessMonitor()
{
    // The function is moved out and the member set to nullptr before the call, because a
    // moved-from std::function need not be empty. appMonitorRunning() therefore already reads
    // false, and a nested stop finds nothing to stop.
    if (auto stop = std::move(stopAppMonitor_)) {
        stopAppMonitor_ = nullptr;
        stop();
    }
}

void NetworkModule::detailPopoverWillShow()
{
    addressesStale_ = true; // what the popover shows is read now
    // Starting the reader, fetching the WAN address and ticking now fill the popover at once
    // instead of at the next timer.
    startProcessMonitor();
    refreshWAN();
    tick();
}

void NetworkModule::detailPopoverDidClose()
{
    stopProcessMonitor();
    // Clearing the list keeps a reopened popover from showing old applications before the reader's
    // first delivery.
    model_->setTopApps({});
}

void NetworkModule::tick()
{
    // On the first tick after creation the monitor primes, so every rate is zero.
    const NetworkMonitor::Samples samples = monitor_.sample();
    // Unwatched addresses are listed at every tick. Watched ones are listed only after a change
    // notice or a popover opening.
    if (addressesStale_ || !addressesWatched_) {
        addressCache_ = addresses_();
        addressesStale_ = false;
    }
    const InterfaceInfo::Addresses& addresses = addressCache_;

    // Every sampled interface's history grows by one. Histories of interfaces missing from this
    // sample are erased, so an interface that vanishes and returns starts again from empty.
    for (const auto& [name, sample] : samples)
        appendCapped(ifaceHistory_[name], sample, historyCap);
    for (auto it = ifaceHistory_.begin(); it != ifaceHistory_.end();)
        it = samples.count(it->first) ? std::next(it) : ifaceHistory_.erase(it);

    std::optional<QString> tailscaleIP;
    if (model_->tailscale())
        tailscaleIP = model_->tailscale()->ipv4;

    // Active: an address, or traffic this tick. IPv4 interfaces first, each group by name.
    struct Active {
        QString name;
        bool hasIPv4;
    };
    std::vector<Active> active;
    for (const auto& [name, sample] : samples) {
        const auto a = addresses.find(name);
        const bool hasIPv4 = a != addresses.end() && a->second.ipv4.has_value();
        const bool hasAny = a != addresses.end()
            && (a->second.ipv4 || a->second.ipv6Global || a->second.ipv6LinkLocal);
        if (hasAny || sample.down + sample.up > 0)
            active.push_back({name, hasIPv4});
    }
    // IPv4 interfaces come first, then the rest, each group by name. For example, wlan0 with IPv4,
    // eth0 with only IPv6 and docker0 with only traffic sort as wlan0, docker0, eth0.
    std::stable_sort(active.begin(), active.end(), [](const Active& x, const Active& y) {
        if (x.hasIPv4 != y.hasIPv4)
            return x.hasIPv4;
        return x.name < y.name;
    });
    QStringList activeNames;
    for (const Active& a : active)
        activeNames.push_back(a.name);

    const InterfaceMode mode = settings_->interfaceMode();
    // Automatic shows the active interfaces, while custom shows the saved selection even when an
    // interface is idle. The final return covers values outside the enumeration.
    const auto shown = [&](const QString& name) {
        switch (mode) {
        case InterfaceMode::all: return true;
        case InterfaceMode::automatic: return activeNames.contains(name);
        case InterfaceMode::custom: return settings_->selectedInterfaces().contains(name);
        }
        return false;
    };

    // The sum counts every shown interface, active or not. The rows below list only interfaces
    // that are both shown and active.
    NetSample sum;
    for (const auto& [name, sample] : samples)
        if (shown(name)) {
            sum.down += sample.down;
            sum.up += sample.up;
        }
    appendCapped(aggregate_, sum, historyCap);
    // The peaks are only ever raised, so they cover the module's whole life.
    peakDown_ = std::max(peakDown_, sum.down);
    peakUp_ = std::max(peakUp_, sum.up);

    std::vector<InterfaceState> rows;
    for (const Active& a : active) {
        if (!shown(a.name))
            continue;
        InterfaceState row;
        row.id = a.name;
        if (const auto addr = addresses.find(a.name); addr != addresses.end()) {
            const InterfaceAddresses& r = addr->second;
            // The row shows IPv4 if present, else the global IPv6, else the link-local address.
            row.lanIP = r.ipv4 ? r.ipv4 : r.ipv6Global ? r.ipv6Global : r.ipv6LinkLocal;
        }
        // An interface whose address equals Tailscale's IPv4 gets a Tailscale label, so tailscale0
        // becomes "Tailscale (tailscale0)". Without a Tailscale address nothing matches.
        row.displayName = tailscaleIP && row.lanIP == tailscaleIP
            ? QStringLiteral("Tailscale (") + a.name + QLatin1Char(')')
            : a.name;
        if (const auto s = samples.find(a.name); s != samples.end())
            row.current = s->second;
        if (const auto h = ifaceHistory_.find(a.name); h != ifaceHistory_.end())
            row.history = h->second;
        row.included = true;
        rows.push_back(std::move(row));
    }

    model_->setAggregate(aggregate_);
    model_->setCurrent(sum);
    model_->setPeakDown(peakDown_);
    model_->setPeakUp(peakUp_);
    model_->setSessionDown(double(monitor_.sessionDown()));
    model_->setSessionUp(double(monitor_.sessionUp()));
    model_->setInterfaces(std::move(rows));

    // The settings are written only when the active list changed, not at every tick.
    if (settings_->knownInterfaces() != activeNames)
        settings_->setKnownInterfaces(activeNames);

    render();
}

double NetworkModule::numbersFontSize(double height)
{
    // For example, 22 points give (22 − 1) × 0.5 = 10.5, limited to 9, and 12 points give 5.5.
    return std::clamp((height - 1) * 0.5, 5.0, 9.0);
}

double NetworkModule::contentWidth() const
{
    if (!settings_->showNumbers())
        return graphWidth;
    // With a label, the label's size plus one point comes off the bar's thickness, the same height
    // image() gives the graph.
    double H = StatusBar::thickness();
    if (!settings_->label().isEmpty())
        H -= GlobalSettings::shared().labelSize() + 1;
    const double s = numbersFontSize(H);
    // Measured once per size, not laid out again at every tick.
    if (s != probeSize_) {
        // The probe is four digits and the unit. The width adds the font size for the arrow,
        // rounded up with the probe, plus 2 points, after a 6-point gap.
        const QString probe = QStringLiteral("8888") + kThinSpace + QStringLiteral("M/s");
        probeWidth_ = QFontMetricsF(digitsFont(s), measuringDevice()).horizontalAdvance(probe);
        probeSize_ = s;
    }
    // For example, s = 9 and a probe 40.3 wide give 38 + 6 + ceil(49.3) + 2 = 96.
    return graphWidth + 6 + (std::ceil(s + probeWidth_) + 2);
}

std::optional<StatusImage> NetworkModule::menubarImage(Appearance appearance)
{
    // A ratio of 0 asks for the application's pixel ratio.
    return image(appearance, 0);
}

StatusImage NetworkModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    const qreal ratio = MenuBarImage::pixelRatio(devicePixelRatio);
    // With no samples yet, the numbers show zero rates.
    const NetSample latest = aggregate_.empty() ? NetSample{} : aggregate_.back();
    const EffAppearance eff = settings_->effAppearance();
    const QString label = settings_->label();
    const double labelSize = GlobalSettings::shared().labelSize();
    const double content = contentWidth();
    // The numbers column is what remains after the graph and its 6-point gap.
    const double columnWidth = content - graphWidth - 6;
    const bool numbers = settings_->showNumbers();
    const bool labelled = !label.isEmpty();
    const GraphConfig config = GraphConfig::from(*settings_, 1.0);
    const DynamicColor upSetting = settings_->upColor();
    const std::vector<NetSample>& history = aggregate_;
    // The graph's colours as the drawing routine gets them.
    const auto graphConfig = [&](const QColor& fg, const QColor& track) {
        GraphConfig c = config;
        QColor up = upSetting.resolved();
        if (eff.monochrome) {
            up = fg;
            up.setAlphaF(0.5f);
        }
        c.downColor = fg;
        c.upColor = up;
        c.backgroundColor = DynamicColor(track);
        return c;
    };
    const double graphHeight = StatusBar::thickness() - (labelled ? labelSize + 1 : 0);

    // The key holds everything the image shows: label and appearance, width, the graph's visible
    // state and, with numbers on, both rate texts. memo_ runs the builder only for a key it has
    // not seen.
    ImageKey key;
    MenuBarImage::addToKey(key, label, labelSize, eff, appearance, ratio);
    key.add(content);
    {
        const MenuBarImage::Colors colors = MenuBarImage::colors(eff, appearance);
        DrawingAppearanceScope scope(appearance);
        NetworkGraph::addStripToKey(key, QRectF(0, 0, graphWidth, graphHeight), history,
                                    graphConfig(colors.fg, colors.track), ratio);
    }
    QString downText, upText;
    if (numbers) {
        downText = RateFormatter::rate(latest.down);
        upText = RateFormatter::rate(latest.up);
        key.add(QStringView(downText)).add(QStringView(upText));
    }

    return memo_.get(key.value(), [&] {
        return MenuBarImage::makeLabeled(
            content, label, labelSize, eff, appearance,
            [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor& text, const QColor& track) {
                const GraphConfig c = graphConfig(fg, track);
                // The graph takes the first graphWidth points of the content rectangle.
                NetworkGraph::drawStrip(p, QRectF(r.left(), r.top(), graphWidth, r.height()), history, c);
                if (!numbers)
                    return;
                // With a label, the numbers share the graph's reduced height. Without one they
                // span the whole bar thickness from y = 0.
                const QRectF n = labelled ? QRectF(r.left() + graphWidth + 6, r.top(), columnWidth, r.height())
                                          : QRectF(r.left() + graphWidth + 6, 0, columnWidth, StatusBar::thickness());
                const double s = numbersFontSize(n.height());
                const QFont arrow = arrowFont(s);
                const QFont digits = digitsFont(s);
                const double lineH = QFontMetricsF(digits, measuringDevice()).height();
                const auto line = [&](double y, const QString& glyph, const QColor& glyphColor, const QString& value) {
                    // Each line's text box stands on y (the image's y axis points up).
                    MenuBarImage::drawText(p, QRectF(n.left(), y, s + 1, lineH), glyph, arrow, glyphColor,
                                           Qt::AlignLeft | Qt::AlignVCenter);
                    MenuBarImage::drawText(p, QRectF(n.left() + s, y, n.right() - n.left() - s + 20, lineH), value,
                                           digits, text, Qt::AlignLeft | Qt::AlignVCenter);
                };
                // Download's box stands on the middle and upload's sits one font size plus a point
                // lower. At s = 9 on a 22-point bar, the middle is 11 and upload stands on y = 1.
                const double mid = n.center().y();
                line(mid, QString(QChar(0x2193)), c.downColor.resolved(), downText);
                line(mid - (s + 1), QString(QChar(0x2191)), c.upColor.resolved(), upText);
            },
            ratio);
    });
}

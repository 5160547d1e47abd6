/*
 * Builds the network popover once: a header with the current rates, a scrolling body with the
 * graph, peaks and totals, WAN and Tailscale addresses, interface rows and application rows, then
 * a footer. Each change to the view model or settings schedules one refresh, which rewrites every
 * value from the model. Interface rows are reused by id, while application rows are built again
 * each time. The scroll area's height follows its content up to kScrollLimit.
 */
#include "network/NetworkPopover.h"

#include "framework/RateFormatter.h"
#include "network/GraphConfig.h"
#include "network/GraphNSView.h"
#include "network/NetworkPopoverRows.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "platform/Symbols.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SystemPopoverParts;
using namespace NetworkPopoverStyle;

namespace {

// Returns the arrow and rate labels through the out-parameters, so refresh() can recolour and
// update them later.
QWidget* arrowGroup(const QString& arrow, QLabel** arrowLabel, QLabel** rate)
{
    auto* group = new QWidget;
    auto* l = new QHBoxLayout(group);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    *arrowLabel = new QLabel(arrow);
    (*arrowLabel)->setFont(font(11, QFont::Bold));
    *rate = new QLabel(RateFormatter::rate(0));
    QFont f = digitsFont(12);
    f.setWeight(QFont::Medium);
    (*rate)->setFont(f);
    l->addWidget(*arrowLabel, 0, Qt::AlignBaseline);
    l->addWidget(*rate, 0, Qt::AlignBaseline);
    return group;
}

QWidget* legendItem(Dot** dot, QLabel** text)
{
    auto* item = new QWidget;
    auto* l = new QHBoxLayout(item);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    *dot = new Dot(Qt::green);
    *text = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
    l->addWidget(*dot, 0, Qt::AlignVCenter);
    l->addWidget(*text, 0, Qt::AlignVCenter);
    return item;
}

QVBoxLayout* column(QWidget* w, int spacing)
{
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace

NetworkPopover::NetworkPopover(NetworkViewModel& model, NetworkSettings& settings,
                               std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
                               QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(14, 12, 14, 8);
    auto* title = styledLabel(QStringLiteral("Network"), 13, QFont::DemiBold, SystemColorName::Label);
    title->setObjectName(QStringLiteral("title"));
    hl->addWidget(title, 0, Qt::AlignBaseline);
    hl->addStretch(1);
    hl->addWidget(arrowGroup(QStringLiteral("\u2193"), &downArrow_, &downRate_), 0, Qt::AlignBaseline);
    hl->addWidget(arrowGroup(QStringLiteral("\u2191"), &upArrow_, &upRate_), 0, Qt::AlignBaseline);
    stack->addWidget(header);

    // Scrolling middle part.
    content_ = new QWidget;
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(14, 12, 14, 12);
    body->setSpacing(12);

    auto* graphBlock = new QWidget;
    auto* gl = column(graphBlock, 6);
    graph_ = new GraphNSView;
    gl->addWidget(new Backdrop(graph_, 6, 72));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addWidget(legendItem(&peakDownDot_, &peakDown_));
    legend->addWidget(legendItem(&peakUpDot_, &peakUp_));
    legend->addStretch(1);
    totals_ = styledLabel(QString(), 10, QFont::Normal, SystemColorName::SecondaryLabel);
    legend->addWidget(totals_);
    gl->addLayout(legend);
    body->addWidget(graphBlock);

    auto* addressBlock = new QWidget;
    auto* al = column(addressBlock, 8);
    wanRow_ = new IPRow(QStringLiteral("WAN"), std::nullopt, QStringLiteral("globe"), false);
    al->addWidget(wanRow_);
    tailscaleBlock_ = new QWidget;
    auto* tl = column(tailscaleBlock_, 2);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    auto* icon = new QLabel;
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Symbols::tinted(QStringLiteral("network"), SystemColors::color(SystemColorName::Label, appearanceOf(this)), 12));
    status->addWidget(icon, 0, Qt::AlignVCenter);
    status->addWidget(styledLabel(QStringLiteral("Tailscale"), 11, QFont::Medium, SystemColorName::Label), 0,
                      Qt::AlignVCenter);
    tailscaleDot_ = new Dot(Qt::green);
    status->addWidget(tailscaleDot_, 0, Qt::AlignVCenter);
    tailscaleState_ = styledLabel(QString(), 9, QFont::Normal, SystemColorName::SecondaryLabel);
    status->addWidget(tailscaleState_, 0, Qt::AlignVCenter);
    status->addStretch(1);
    tl->addLayout(status);
    // refresh() fills its label and value from the Tailscale status.
    tailscaleRow_ = new IPRow(QString(), std::nullopt, QString(), true);
    tl->addWidget(tailscaleRow_);
    al->addWidget(tailscaleBlock_);
    body->addWidget(addressBlock);

    interfacesBlock_ = new QWidget;
    interfacesLayout_ = column(interfacesBlock_, 10);
    interfacesTitle_ = caption(QString::fromLatin1(interfacesTitleText).toUpper());
    interfacesLayout_->addWidget(interfacesTitle_);
    body->addWidget(interfacesBlock_);

    auto* appsBlock = new QWidget;
    appsLayout_ = column(appsBlock, 8);
    appsTitle_ = caption(QString::fromLatin1(appsTitleText).toUpper());
    appsLayout_->addWidget(appsTitle_);
    noTraffic_ = styledLabel(QStringLiteral("No active network traffic"), 11, QFont::Normal,
                             SystemColorName::TertiaryLabel);
    appsLayout_->addWidget(noTraffic_);
    body->addWidget(appsBlock);

    scroll_ = new QScrollArea;
    scroll_->setWidget(content_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    stack->addWidget(scroll_);

    stack->addWidget(divider());
    footer_ = footer(std::move(onOpenSystemApp), std::move(onOpenSettings));
    stack->addWidget(footer_);

    // Both signals go through scheduleRefresh, so a burst of changes costs a single refresh.
    connect(&model_, &NetworkViewModel::changed, this, &NetworkPopover::scheduleRefresh);
    connect(&settings_, &NetworkSettings::changed, this, &NetworkPopover::scheduleRefresh);
    // This first refresh fills every label before the popover is ever shown.
    refresh();
}

QToolButton* NetworkPopover::systemAppButton() const
{
    // findChild returns null when no child of the footer has this name.
    return footer_->findChild<QToolButton*>(QStringLiteral("systemAppButton"));
}

QToolButton* NetworkPopover::settingsButton() const
{
    return footer_->findChild<QToolButton*>(QStringLiteral("settingsButton"));
}

std::vector<InterfaceRow*> NetworkPopover::interfaceRows() const
{
    std::vector<InterfaceRow*> out;
    // at() throws for an id with no row. refresh() keeps rowOrder_ and rows_ in step.
    for (const QString& id : rowOrder_)
        out.push_back(rows_.at(id));
    return out;
}

void NetworkPopover::showEvent(QShowEvent* event)
{
    // scheduleRefresh skips a hidden popover, so values may be old when it shows and are read
    // again here.
    refresh();
    QWidget::showEvent(event);
}

void NetworkPopover::scheduleRefresh()
{
    // A tick assigns several values: redraw once, after the last of them.
    if (refreshPending_ || !isVisible())
        return;
    // refresh() clears the flag whether the timer or another caller runs it. A queued refresh
    // after a direct one simply runs again.
    refreshPending_ = true;
    QPointer<NetworkPopover> self(this);
    // A zero-delay timer fires once control returns to the event loop, after the tick's remaining
    // setters have run.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->refresh();
    });
}

void NetworkPopover::refresh()
{
    refreshPending_ = false;
    const Appearance appearance = appearanceOf(this);
    const QColor down = settings_.effForeground().resolved(appearance);
    const QColor up = settings_.upColor().resolved(appearance);
    const GraphConfig config = GraphConfig::from(settings_, 1.5);

    setTextColor(downArrow_, down);
    setTextColor(upArrow_, up);
    downRate_->setText(RateFormatter::rate(model_.current().down));
    upRate_->setText(RateFormatter::rate(model_.current().up));

    graph_->setConfig(config);
    graph_->setSamples(model_.aggregate());
    peakDownDot_->setColor(down);
    peakUpDot_->setColor(up);
    peakDown_->setText(QStringLiteral("Peak ") + RateFormatter::rate(model_.peakDown()));
    peakUp_->setText(QStringLiteral("Peak ") + RateFormatter::rate(model_.peakUp()));
    totals_->setText(QStringLiteral("\u2211 ") + RateFormatter::bytes(model_.sessionDown()) + QStringLiteral(" / ")
                     + RateFormatter::bytes(model_.sessionUp()));

    wanRow_->setValue(model_.wanIP());
    const std::optional<TailscaleStatus>& ts = model_.tailscale();
    tailscaleBlock_->setVisible(ts.has_value());
    if (ts) {
        // The dot is green only when the backend is running and the node is online, and orange
        // otherwise. An offline node reads "Offline" whatever its backend state.
        const bool good = ts->backendState == QLatin1String("Running") && ts->online;
        tailscaleDot_->setColor(
            SystemColors::color(good ? SystemColorName::Green : SystemColorName::Orange, appearance));
        tailscaleState_->setText(ts->online ? ts->backendState : QStringLiteral("Offline"));
        tailscaleRow_->setLabel(ts->dnsName);
        tailscaleRow_->setValue(ts->ipv4);
    }

    // Interface rows are kept by id, so a copy button's checkmark survives the next sample.
    const std::vector<InterfaceState>& ifaces = model_.interfaces();
    std::map<QString, InterfaceRow*> kept;
    // Every row is taken out of the layout and added back in the model's order, so the layout's
    // order follows the current interfaces.
    for (InterfaceRow* row : interfaceRows())
        interfacesLayout_->removeWidget(row);
    rowOrder_.clear();
    for (const InterfaceState& iface : ifaces) {
        InterfaceRow* row;
        if (auto it = rows_.find(iface.id); it != rows_.end()) {
            row = it->second;
            // Removing each reused row from rows_ leaves only rows whose interface is gone, and
            // those are deleted below.
            rows_.erase(it);
        } else {
            row = new InterfaceRow;
        }
        row->update(iface, config, down, up);
        interfacesLayout_->addWidget(row);
        row->show(); // counted by the layout now, not only once the event loop shows it
        kept[iface.id] = row;
        rowOrder_.push_back(iface.id);
    }
    for (auto& [id, row] : rows_)
        delete row;
    rows_ = std::move(kept);
    interfacesBlock_->setVisible(!ifaces.empty());

    // Application rows are deleted and built again from the model at every refresh.
    for (AppRow* row : appRows_)
        delete row;
    appRows_.clear();
    const std::vector<AppUsage>& apps = model_.topApps();
    noTraffic_->setVisible(apps.empty());
    for (const AppUsage& app : apps) {
        auto* row = new AppRow(app, down, up);
        appsLayout_->addWidget(row);
        row->show();
        appRows_.push_back(row);
    }

    // The middle part takes its content's height up to the limit, then scrolls.
    content_->adjustSize();
    // The layout's size hint gives the full content height. If kScrollLimit were 400, content 500
    // high would scroll in 400, while content 250 high would show whole.
    const int contentHeight = content_->layout()->sizeHint().height();
    scroll_->setFixedHeight(std::min(contentHeight, kScrollLimit));
    // The popover then resizes around the new scroll height.
    adjustSize();
}

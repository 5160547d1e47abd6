#include "system/GPUPopover.h"

#include "framework/LineGraphNSView.h"
#include "framework/RateFormatter.h"
#include "system/GPUSettings.h"
#include "system/GPUViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace SystemPopoverParts;

GPUPopover::GPUPopover(GPUViewModel& model, GPUSettings& settings, std::function<QString()> deviceName,
                       std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), deviceName_(std::move(deviceName))
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The width stays fixed; the height follows the content (a constraint on
    // the layout would replace the fixed width with the content's minimum).

    stack->addWidget(header(QStringLiteral("GPU"), &percentage_));

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 12);
    bodyLayout->setSpacing(10);
    graph_ = new LineGraphNSView;
    graph_->setSmooth(true);
    bodyLayout->addWidget(new Backdrop(graph_, 6, 64));

    device_ = styledLabel(QString(), 11, QFont::Medium, SystemColorName::SecondaryLabel);
    device_->setObjectName(QStringLiteral("deviceName"));
    bodyLayout->addWidget(device_);

    auto* figures = new QWidget;
    auto* figuresLayout = new QVBoxLayout(figures);
    figuresLayout->setContentsMargins(0, 0, 0, 0);
    figuresLayout->setSpacing(4);
    figuresLayout->addWidget(statRow(QStringLiteral("Renderer"), &renderer_));
    figuresLayout->addWidget(statRow(QStringLiteral("Tiler"), &tiler_));
    figuresLayout->addWidget(statRow(QStringLiteral("In use"), &inUse_));
    bodyLayout->addWidget(figures);

    topApps_ = new TopAppsList(rateText);
    topApps_->samplingLabel()->setText(QStringLiteral("No GPU activity"));
    bodyLayout->addWidget(topApps_);
    stack->addWidget(body);

    stack->addWidget(divider());
    stack->addWidget(footer(std::move(onOpenSystemApp), std::move(onOpenSettings)));

    connect(&model_, &GPUViewModel::changed, this, [this] {
        dirty_ = true;
        if (isVisible())
            refresh();
    });
    connect(&model_, &GPUViewModel::topAppsChanged, this, [this] { appsDirty_ = true; });
    connect(&settings_, &GPUSettings::changed, this, [this] {
        dirty_ = appsDirty_ = true;
        if (isVisible())
            refresh();
    });
    refresh();
}

QWidget* GPUPopover::statRow(const QString& title, QLabel** value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* titleLabel = styledLabel(title, 11, QFont::Normal, SystemColorName::SecondaryLabel);
    layout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    *value = styledLabel(QStringLiteral("0%"), 11, QFont::Normal, SystemColorName::Label);
    (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(*value, 0, Qt::AlignVCenter);
    return row;
}

QString GPUPopover::rateText(double msPerSecond)
{
    const double v = std::isfinite(msPerSecond) ? msPerSecond : 0.0;
    return QString::number(static_cast<long long>(std::llround(v))) + QStringLiteral(" ms/s");
}

void GPUPopover::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void GPUPopover::refresh()
{
    const DynamicColor fg = settings_.effForeground();
    if (dirty_) {
        dirty_ = false;
        const GPUStats stats = model_.stats();
        percentage_->setText(percentText(stats.utilization));
        QPalette pal = percentage_->palette();
        pal.setColor(QPalette::WindowText, fg.resolved(appearanceOf(this)));
        percentage_->setPalette(pal);
        graph_->setColor(fg);
        graph_->setHistory(model_.history());
        device_->setText(deviceName_ ? deviceName_() : QStringLiteral("GPU"));
        renderer_->setText(percentText(stats.renderer));
        tiler_->setText(percentText(stats.tiler));
        inUse_->setText(RateFormatter::bytes(stats.inUseBytes));
    }
    if (appsDirty_) {
        appsDirty_ = false;
        topApps_->setApps(model_.topApps(), fg.resolved(appearanceOf(this)));
    }
}

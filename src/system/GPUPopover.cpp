/*
 * Builds the graphics popover on top of the shared system popover. A device-name label and three
 * figure rows go into the figures area, and refreshFigures refills them from the view model. Rows
 * in the top-application list show their rate through rateText.
 */
#include "system/GPUPopover.h"

#include "framework/RateFormatter.h"
#include "system/GPUSettings.h"
#include "system/GPUViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace SystemPopoverParts;

GPUPopover::GPUPopover(GPUViewModel& model, GPUSettings& settings, std::function<QString()> deviceName,
                       std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp, QWidget* parent)
    : SystemPopover(model, settings, {kWidth, QStringLiteral("GPU"), 10, 64, rateText}, std::move(onOpenSettings),
                    std::move(onOpenSystemApp), parent)
    , model_(model)
    , deviceName_(std::move(deviceName))
{
    // Its text is set in refreshFigures, which asks deviceName on every refresh.
    device_ = styledLabel(QString(), 11, QFont::Medium, SystemColorName::SecondaryLabel);
    device_->setObjectName(QStringLiteral("deviceName"));
    addFigures(device_);

    auto* figures = new QWidget;
    auto* figuresLayout = new QVBoxLayout(figures);
    figuresLayout->setContentsMargins(0, 0, 0, 0);
    figuresLayout->setSpacing(4);
    figuresLayout->addWidget(statRow(QStringLiteral("Renderer"), &renderer_));
    figuresLayout->addWidget(statRow(QStringLiteral("Tiler"), &tiler_));
    figuresLayout->addWidget(statRow(QStringLiteral("In use"), &inUse_));
    addFigures(figures);

    topAppsList()->samplingLabel()->setText(QStringLiteral("No GPU activity"));
    refresh();
}

// Hands the value label back through `value`, so the caller keeps a pointer it can update later.
QWidget* GPUPopover::statRow(const QString& title, QLabel** value)
{
    *value = styledLabel(QStringLiteral("0%"), 11, QFont::Normal, SystemColorName::Label);
    (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return spreadRow(styledLabel(title, 11, QFont::Normal, SystemColorName::SecondaryLabel), *value);
}

QString GPUPopover::rateText(double msPerSecond)
{
    // NaN or infinity shows as 0; the value is then rounded to the nearest whole number. Example:
    // 12.6 gives "13 ms/s".
    const double v = std::isfinite(msPerSecond) ? msPerSecond : 0.0;
    return QString::number(static_cast<long long>(std::llround(v))) + QStringLiteral(" ms/s");
}

double GPUPopover::fraction() const
{
    // The header figure and the bar follow the model's utilisation.
    return model_.stats().utilization;
}

void GPUPopover::refreshFigures(const DynamicColor&)
{
    const GPUStats stats = model_.stats();
    // Without a name callback the label falls back to "GPU".
    device_->setText(deviceName_ ? deviceName_() : QStringLiteral("GPU"));
    // Shown as the model holds them; GPUMonitor leaves renderer and tiler at 0.
    renderer_->setText(percentText(stats.renderer));
    tiler_->setText(percentText(stats.tiler));
    inUse_->setText(RateFormatter::bytes(stats.inUseBytes));
}

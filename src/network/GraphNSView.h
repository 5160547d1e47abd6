#pragma once
// A network graph (NetworkGraph) over the whole widget, for the popover's
// main graph and interface sparklines. Colours resolve against the
// appearance the widget is drawn in.

#include "network/GraphConfig.h"
#include "network/NetSample.h"

#include <QWidget>

#include <vector>

class GraphNSView : public QWidget {
    Q_OBJECT
public:
    explicit GraphNSView(QWidget* parent = nullptr);

    const std::vector<NetSample>& samples() const { return samples_; }
    const GraphConfig& config() const { return config_; }

    // Each setter redraws.
    void setSamples(std::vector<NetSample> samples);
    void setConfig(const GraphConfig& config);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<NetSample> samples_;
    GraphConfig config_; // stacked line, system green and blue, 1.5 pt, fill 0.3, no background
};

#pragma once
// A row of bars over faint tracks for popovers, drawn with MeterGraph over the
// whole widget (origin at the bottom left).

#include "platform/SystemColors.h"

#include <QWidget>

#include <vector>

class BarMeterNSView : public QWidget {
    Q_OBJECT
public:
    explicit BarMeterNSView(QWidget* parent = nullptr);

    const std::vector<double>& values() const { return values_; }
    const DynamicColor& color() const { return color_; }
    double spacing() const { return spacing_; }

    void setValues(std::vector<double> values); // redraws
    void setColor(const DynamicColor& color);   // redraws
    void setSpacing(double spacing);            // used at the next redraw

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> values_;
    DynamicColor color_ = DynamicColor::system(SystemColorName::Orange);
    double spacing_ = 2.0;
};

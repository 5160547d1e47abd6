#pragma once
// A filled line graph of a history of fractions for popovers, drawn with
// MeterGraph over the whole widget (origin at the bottom left).

#include "platform/SystemColors.h"

#include <QWidget>

#include <vector>

class LineGraphNSView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLineWidth = 1.5;

    explicit LineGraphNSView(QWidget* parent = nullptr);

    const std::vector<double>& history() const { return history_; }
    const DynamicColor& color() const { return color_; }
    bool smooth() const { return smooth_; }

    // Each setter redraws.
    void setHistory(std::vector<double> history); // oldest first
    void setColor(const DynamicColor& color);
    void setSmooth(bool smooth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> history_;
    DynamicColor color_ = DynamicColor::system(SystemColorName::Orange);
    bool smooth_ = true;
};

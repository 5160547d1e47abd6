#pragma once
// Describes one BarMeterNSView in a popover's layout: makeView creates the
// widget with its defaults, updateView copies the three fields into it.

#include "framework/BarMeterNSView.h"

#include <vector>

struct BarMeterView {
    std::vector<double> values;
    DynamicColor color = DynamicColor::system(SystemColorName::Orange);
    double spacing = 2.0;

    BarMeterNSView* makeView(QWidget* parent = nullptr) const;
    void updateView(BarMeterNSView& view) const;
};

#pragma once
// Describes one LineGraphNSView in a popover's layout: makeView creates the
// widget with its defaults, updateView copies the three fields into it.

#include "framework/LineGraphNSView.h"

#include <vector>

struct LineGraphView {
    std::vector<double> history;
    DynamicColor color = DynamicColor::system(SystemColorName::Orange);
    bool smooth = true;

    LineGraphNSView* makeView(QWidget* parent = nullptr) const;
    void updateView(LineGraphNSView& view) const;
};

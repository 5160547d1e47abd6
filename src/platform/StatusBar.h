#pragma once
// The status strip: our own always-on-top dock window at the top right of the
// primary screen that hosts variable-width status items, right to left.

class StatusBar {
public:
    // The strip's height in logical pixels (the other platform's status-bar thickness).
    static constexpr int kThickness = 24;
    static int thickness() { return kThickness; }
};

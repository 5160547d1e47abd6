#pragma once
// A resolved appearance handed to drawing code, built anew for every image.

#include "platform/SystemColors.h"

struct EffAppearance {
    DynamicColor foreground; // the graphic (bars, graph, values)
    DynamicColor background; // tracks behind bars, graph backgrounds
    DynamicColor text;       // the label and any text in the image
    bool monochrome = false; // draw in black and mark the image as a template
};

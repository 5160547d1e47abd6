#pragma once
// The graphics module's settings pane: the menu-bar label and the appearance
// overrides. It edits GPUSettings directly.

#include "system/LabelSettingsView.h"

class GPUSettings;

class GPUSettingsView : public LabelSettingsView {
    Q_OBJECT
public:
    explicit GPUSettingsView(GPUSettings& settings);
    GPUSettingsView(GPUSettings& settings, GlobalSettings& global, QWidget* parent = nullptr);
};

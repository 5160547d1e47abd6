#pragma once
// The memory module's settings pane: the menu-bar label and the appearance
// overrides. It edits MemorySettings directly.

#include "system/LabelSettingsView.h"

class MemorySettings;

class MemorySettingsView : public LabelSettingsView {
    Q_OBJECT
public:
    explicit MemorySettingsView(MemorySettings& settings);
    MemorySettingsView(MemorySettings& settings, GlobalSettings& global, QWidget* parent = nullptr);
};

#pragma once
// One optional on/off value of a module: a pop-up menu with the global
// value, "On" and "Off".

#include "settings/Binding.h"
#include "settings/OverrideMenuRow.h"

#include <functional>
#include <optional>

class OverrideToggleRow : public OverrideMenuRow {
    Q_OBJECT
public:
    OverrideToggleRow(const QString& title, Binding<std::optional<bool>> override, std::function<bool()> globalValue,
                      QWidget* parent = nullptr);

    void refresh() override;

protected:
    void chosen(int index) override;

private:
    Binding<std::optional<bool>> override_;
    std::function<bool()> globalValue_;
};

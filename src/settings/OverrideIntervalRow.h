#pragma once
// One optional refresh interval of a module: a pop-up menu with the global
// interval first, then the given choices.

#include "settings/Binding.h"
#include "settings/OverrideMenuRow.h"

#include <QList>

#include <functional>
#include <optional>

class OverrideIntervalRow : public OverrideMenuRow {
    Q_OBJECT
public:
    OverrideIntervalRow(const QString& title, Binding<std::optional<double>> override,
                        std::function<double()> globalValue, QList<double> options, QWidget* parent = nullptr);

    void refresh() override;

protected:
    void chosen(int index) override;

private:
    Binding<std::optional<double>> override_;
    std::function<double()> globalValue_;
};

#pragma once
// One optional on/off value of a module: a pop-up menu with the global
// value, "On" and "Off".

#include "settings/Binding.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

class OverrideToggleRow : public QWidget {
    Q_OBJECT
public:
    OverrideToggleRow(const QString& title, Binding<std::optional<bool>> override, std::function<bool()> globalValue,
                      QWidget* parent = nullptr);

    void refresh();

    QString title() const { return title_; }
    QComboBox* menu() const { return menu_; }

private:
    void chosen(int index);

    QString title_;
    Binding<std::optional<bool>> override_;
    std::function<bool()> globalValue_;
    QComboBox* menu_;
};

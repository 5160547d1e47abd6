#pragma once
// One optional refresh interval of a module: a pop-up menu with the global
// interval first, then the given choices.

#include "settings/Binding.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

class OverrideIntervalRow : public QWidget {
    Q_OBJECT
public:
    OverrideIntervalRow(const QString& title, Binding<std::optional<double>> override,
                        std::function<double()> globalValue, QList<double> options, QWidget* parent = nullptr);

    void refresh();

    QString title() const { return title_; }
    QComboBox* menu() const { return menu_; }

private:
    void chosen(int index);

    QString title_;
    Binding<std::optional<double>> override_;
    std::function<double()> globalValue_;
    QList<double> options_;
    QComboBox* menu_;
};

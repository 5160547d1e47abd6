#pragma once
// One optional colour of a module: a colour well while the override is set,
// a dimmed caption (offLabel) while the global colour applies, and a switch
// that sets or clears the override.

#include "platform/SystemColors.h"
#include "settings/Binding.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ColorWell;
class QLabel;
class ToggleSwitch;

class OverrideColorRow : public QWidget {
    Q_OBJECT
public:
    // globalColor and fallback are read each time the row is redrawn, so they
    // follow the settings of the moment.
    OverrideColorRow(const QString& title, Binding<std::optional<QString>> override,
                     std::function<DynamicColor()> globalColor, std::function<DynamicColor()> fallback,
                     const QString& offLabel, QWidget* parent = nullptr);

    // Re-reads the override and the colours.
    void refresh();

    QString title() const { return title_; }
    ColorWell* colorWell() const { return well_; }
    QLabel* offLabel() const { return offLabel_; }
    ToggleSwitch* toggle() const { return switch_; }

    // What picking `color` in the well does (an invalid colour stores the fallback).
    void pick(const QColor& color);

private:
    void switchToggled(bool on);

    QString title_;
    Binding<std::optional<QString>> override_;
    std::function<DynamicColor()> globalColor_;
    std::function<DynamicColor()> fallback_;
    ColorWell* well_;
    QLabel* offLabel_;
    ToggleSwitch* switch_;
};

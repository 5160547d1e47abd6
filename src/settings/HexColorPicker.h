#pragma once
// A titled colour well for a colour string that is never absent.

#include "platform/SystemColors.h"
#include "settings/Binding.h"

#include <QString>
#include <QWidget>

class ColorWell;

class HexColorPicker : public QWidget {
    Q_OBJECT
public:
    HexColorPicker(const QString& title, Binding<QString> hex, DynamicColor fallback, QWidget* parent = nullptr);

    void refresh();

    QString title() const { return title_; }
    ColorWell* colorWell() const { return well_; }
    // What picking `color` does (an invalid colour stores the fallback).
    void pick(const QColor& color);

private:
    QString title_;
    Binding<QString> hex_;
    DynamicColor fallback_;
    ColorWell* well_;
};

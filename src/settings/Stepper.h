#pragma once
// A stepper: a text that tells the value and two buttons that lower and raise
// it by a step within bounds. The text is the caller's, so a value between
// steps (6.5) keeps its own wording.

#include "settings/Binding.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(std::function<QString(double)> text, double minimum, double maximum, double step, Binding<double> value,
            QWidget* parent = nullptr);

    void refresh();
    void increment();
    void decrement();

    QLabel* label() const { return label_; }
    QToolButton* incrementButton() const { return up_; }
    QToolButton* decrementButton() const { return down_; }

private:
    std::function<QString(double)> text_;
    double minimum_, maximum_, step_;
    Binding<double> value_;
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};

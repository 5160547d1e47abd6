/*
 * A row that shows the caller's text for a bound value and two buttons that step it within bounds.
 * The value is read through the Binding every time, so refresh() must be called after something
 * else changes it. increment() and decrement() clamp the new value and then refresh the text and
 * the button states.
 */
#include "settings/Stepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

Stepper::Stepper(std::function<QString(double)> text, double minimum, double maximum, double step,
                 Binding<double> value, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), minimum_(minimum), maximum_(maximum), step_(step), value_(std::move(value))
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 2, 0, 2);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("rowTitle"));
    h->addWidget(label_);
    h->addStretch(1);
    down_ = new QToolButton;
    down_->setText(QStringLiteral("\u2212"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    up_ = new QToolButton;
    up_->setText(QStringLiteral("+"));
    up_->setAccessibleName(QStringLiteral("Increment"));
    for (QToolButton* b : {down_, up_}) {
        b->setFixedSize(24, 22);
        h->addWidget(b);
    }
    h->setSpacing(2);
    connect(down_, &QToolButton::clicked, this, &Stepper::decrement);
    connect(up_, &QToolButton::clicked, this, &Stepper::increment);
    refresh();
}

void Stepper::refresh()
{
    const double v = value_.get();
    label_->setText(text_(v));
    setAccessibleName(label_->text());
    // Each button is disabled at its bound; a value outside the range disables one button.
    down_->setEnabled(v > minimum_);
    up_->setEnabled(v < maximum_);
}

void Stepper::increment()
{
    const double v = value_.get();
    if (v >= maximum_)
        return;
    // The step is clamped: with maximum 10 and step 3, the value 9 becomes 10, not 12.
    value_.set(std::min(v + step_, maximum_));
    refresh();
}

void Stepper::decrement()
{
    const double v = value_.get();
    if (v <= minimum_)
        return;
    // A value between steps lands on the bound: with minimum 6 and step 1, the value 6.5 becomes
    // 6.
    value_.set(std::max(v - step_, minimum_));
    refresh();
}

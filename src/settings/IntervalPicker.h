#pragma once
// A titled segmented choice among the standard refresh intervals, for an
// interval that is never absent.

#include "settings/Binding.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

class IntervalPicker : public QWidget {
    Q_OBJECT
public:
    IntervalPicker(const QString& title, Binding<double> value, QWidget* parent = nullptr);

    void refresh();

    QString title() const { return title_; }
    // One segment per standard interval, in order.
    QList<QAbstractButton*> segments() const;
    // The selected segment's index, or -1 when the value is none of them.
    int selectedIndex() const;

private:
    QString title_;
    Binding<double> value_;
    QList<double> options_;
    QButtonGroup* group_;
};

/*
 * Presents the standard intervals as a row of checkable segments bound to one double, where each
 * button's id is its index into options_. A click stores that option and then redraws. refresh()
 * checks the segment whose option equals the stored value, so a value outside the list leaves
 * every segment unchecked.
 */
#include "settings/IntervalPicker.h"

#include "settings/IntervalOptions.h"
#include "settings/SettingsForm.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

IntervalPicker::IntervalPicker(const QString& title, Binding<double> value, QWidget* parent)
    : QWidget(parent), title_(title), value_(std::move(value)), options_(IntervalOptions::values())
{
    auto* segments = new QWidget;
    segments->setAccessibleName(title);
    auto* h = new QHBoxLayout(segments);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    group_ = new QButtonGroup(this);
    for (int i = 0; i < options_.size(); ++i) {
        auto* b = new QToolButton;
        b->setText(IntervalOptions::label(options_[i]));
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setMinimumWidth(40);
        group_->addButton(b, i);
        h->addWidget(b);
    }
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(SettingsForm::makeRow(title, segments));
    // idClicked reports the id given in addButton, which is the option's index.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        value_.set(options_[id]);
        refresh();
    });
    refresh();
}

QList<QAbstractButton*> IntervalPicker::segments() const
{
    QList<QAbstractButton*> list;
    for (int i = 0; i < options_.size(); ++i)
        list.append(group_->button(i));
    return list;
}

int IntervalPicker::selectedIndex() const { return group_->checkedId(); }

void IntervalPicker::refresh()
{
    const double v = value_.get();
    // Blocked so that redrawing emits none of the group's signals.
    const QSignalBlocker block(group_);
    // An exclusive group cannot uncheck its last button: lift it while redrawing.
    group_->setExclusive(false);
    // Exact comparison: a stored 0.5 checks the second segment, a stored 15 checks none, and
    // selectedIndex() then returns -1.
    for (int i = 0; i < options_.size(); ++i)
        group_->button(i)->setChecked(options_[i] == v);
    group_->setExclusive(true);
}

#pragma once
// A titled pop-up menu for one optional setting of a module: the first entry,
// "Global (…)", clears the override; the entries after it set it.

#include <QString>
#include <QVariant>
#include <QWidget>

class QComboBox;

class OverrideMenuRow : public QWidget {
    Q_OBJECT
public:
    // Re-reads the override and the global value.
    virtual void refresh() = 0;

    QString title() const { return title_; }
    QComboBox* menu() const { return menu_; }

protected:
    // The menu holds only the global entry (with globalData) until the subclass adds its choices.
    OverrideMenuRow(const QString& title, const QVariant& globalData, QWidget* parent);

    // Shows `text` in the global entry as "Global (text)"; sends no activation.
    void setGlobalText(const QString& text);
    // What choosing entry `index` stores; the row is redrawn afterwards.
    virtual void chosen(int index) = 0;

private:
    QString title_;
    QComboBox* menu_;
};

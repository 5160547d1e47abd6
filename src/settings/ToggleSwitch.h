#pragma once
// A small on/off switch without a visible label (its accessible name carries
// the title).

#include <QAbstractButton>

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& accessibleName = {}, QWidget* parent = nullptr);

    // Sets the state without emitting toggled() (for redraws from the model).
    void setCheckedSilently(bool on);

    // A switch drawn on a selected row sits on the selection colour: its "on"
    // track then takes the selected text's colour, so on and off still differ.
    void setOnSelection(bool onSelection);
    bool onSelection() const { return onSelection_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool onSelection_ = false;
};

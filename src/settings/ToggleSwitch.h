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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

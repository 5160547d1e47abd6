#pragma once
// A colour well: a swatch that opens the colour chooser (with its opacity
// control) and reports the colour the user picks.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class QColorDialog;

class ColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorWell(const QString& accessibleName = {}, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // The chooser while it is open, else null.
    QColorDialog* dialog() const;

    QSize sizeHint() const override;

public slots:
    // Opens the chooser on the current colour.
    void openDialog();

signals:
    // A colour was picked in the chooser.
    void colorPicked(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QPointer<QColorDialog> dialog_;
};

#pragma once
// A small filled circle in a colour: the legend and status dots of the
// popovers, the account dots of the usage popovers.

#include <QColor>
#include <QWidget>

class Dot : public QWidget {
    Q_OBJECT
public:
    explicit Dot(const QColor& color, int diameter = 6, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

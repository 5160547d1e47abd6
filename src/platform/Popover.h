#pragma once
// A transient panel that hosts a module's view under its status item: it
// sizes itself from the view's sizeHint(), opens below the anchor rectangle
// clamped to the screen's available geometry, closes on a click elsewhere and
// reports didClose.

#include <QPointer>
#include <QRect>
#include <QWidget>

class Popover : public QWidget {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);
    ~Popover() override;

    // Takes ownership of view (replacing and deleting any earlier one).
    void setContentView(QWidget* view);
    QWidget* contentView() const { return view_; }

    // Shows the popover under anchor (global coordinates). No view: nothing happens.
    void show(const QRect& anchor);
    bool isShown() const { return isVisible(); }
    void performClose();

    // Where the popover would open for anchor on a screen with available geometry `available`.
    static QRect placement(const QSize& size, const QRect& anchor, const QRect& available);

signals:
    void didClose();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QPointer<QWidget> view_;
    QRect anchor_;
    bool wasShown_ = false;
};

#pragma once
// A transient panel that hosts a module's view under its status item: it
// sizes itself from the view's sizeHint(), opens below the anchor rectangle
// clamped to the screen's available geometry, closes on a click elsewhere and
// reports didClose. A one-pixel frame in the separator colour sets it apart
// from the windows behind it, and a soft shadow where a compositor runs.
// A press on another status item closes it and clicks that item at once.

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

class Popover : public QWidget {
    Q_OBJECT
public:
    // The frame's width on each side of the view.
    static constexpr int kFrame = 1;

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

    // The frame's rectangle inside the window (the window also holds the shadow).
    QRect frameRect() const;
    bool hasShadow() const { return shadow_; }

signals:
    void didClose();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setShadow(bool on);

    QPointer<QWidget> view_;
    QRect anchor_;
    bool wasShown_ = false;
    bool shadow_ = false;
    QMargins shadowMargins_;
};

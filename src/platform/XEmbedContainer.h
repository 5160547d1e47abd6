#pragma once
// A place in a window where another process shows a window of its own (the
// XEmbed protocol's embedder side, which Qt lacks): the other process creates
// its window as a child of hostWindow(). The container keeps that child as
// large as itself and passes the keyboard focus back and forth: a click into
// the child (which asks by XEMBED_REQUEST_FOCUS) or Tab onto the container
// gives the child the focus; focusing another widget takes it back.
// Off X11 there is no host window and the container stays empty.

#include <QAbstractNativeEventFilter>
#include <QWidget>

class XEmbedContainer : public QWidget, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XEmbedContainer(QWidget* parent = nullptr);
    ~XEmbedContainer() override;

    // The X window to embed into (a native window of ours); 0 off X11.
    WId hostWindow();
    // The embedded window, or 0 when none has arrived yet.
    WId clientWindow() const;
    // Sizes the embedded window to the container (call when it has arrived).
    void fitClient();
    // Whether the embedded window holds the keyboard focus.
    bool clientHasFocus() const { return clientFocused_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void giveFocus();
    void takeFocus(bool refocusTopLevel);
    void sendXEmbed(unsigned long window, unsigned message, unsigned detail);

    bool clientFocused_ = false;
    unsigned long xembedAtom_ = 0;
};

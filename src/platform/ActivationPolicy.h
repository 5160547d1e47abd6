#pragma once
// The application's activation policy, mapped to taskbar presence. Regular:
// the application's windows show in the taskbar and the window switcher.
// Accessory: they carry the skip-taskbar and skip-pager states, so the strip
// alone stands for the application.

#include <QObject>

class QWidget;

enum class ActivationPolicyKind { Regular, Accessory };

class ActivationPolicy : public QObject {
    Q_OBJECT
public:
    static ActivationPolicy& shared();
    ActivationPolicyKind current() const { return current_; }
    // Applies the policy to the windows on screen now and to every window shown later.
    void set(ActivationPolicyKind policy);

signals:
    void changed(ActivationPolicyKind policy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActivationPolicy();
    // Ordinary windows and dialogs; not the strip, popovers, menus or tooltips.
    static bool isApplicationWindow(const QWidget* widget);

    ActivationPolicyKind current_ = ActivationPolicyKind::Accessory;
};

#pragma once
// The application's activation policy. Regular: the settings window is an
// ordinary window that shows in the task bar. Accessory: the strip alone.

#include <QObject>

enum class ActivationPolicyKind { Regular, Accessory };

class ActivationPolicy : public QObject {
    Q_OBJECT
public:
    static ActivationPolicy& shared();
    ActivationPolicyKind current() const { return current_; }
    void set(ActivationPolicyKind policy);

signals:
    void changed(ActivationPolicyKind policy);

private:
    ActivationPolicyKind current_ = ActivationPolicyKind::Accessory;
};

#pragma once
// What every audio module tells its popover about the capture, besides its
// readings: why there is no reading, whether capture cannot run at all, and
// whether microphone access is missing. The module (on the main thread) is
// the only writer; changed() follows every write that changes a value.

#include <QObject>
#include <QString>

#include <optional>

class AudioViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<QString> unavailableReason() const { return unavailableReason_; }
    bool hardUnavailable() const { return hardUnavailable_; }
    bool needsMicPermission() const { return needsMicPermission_; }

    void setUnavailableReason(const std::optional<QString>& value) { assign(unavailableReason_, value); }
    void setHardUnavailable(bool value) { assign(hardUnavailable_, value); }
    void setNeedsMicPermission(bool value) { assign(needsMicPermission_, value); }

signals:
    void changed();

protected:
    // field = value; changed() when that changed it.
    template <class T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

private:
    std::optional<QString> unavailableReason_;
    bool hardUnavailable_ = false;
    bool needsMicPermission_ = false;
};

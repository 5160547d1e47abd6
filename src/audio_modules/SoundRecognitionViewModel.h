#pragma once
// What the sound-recognition popover shows: the last sound heard while it
// was open, the detection log (newest first, at most 20) and the capture
// state. Written by the module on the main thread; changed() after every
// assignment.

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class SoundRecognitionViewModel : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString time;  // "3:04:05 PM"
        QString label; // friendly label
        bool operator==(const Event&) const = default;
    };
    static constexpr std::size_t eventCapacity = 20;

    using QObject::QObject;

    QString nowLabel() const { return nowLabel_; }
    double nowConfidence() const { return nowConfidence_; }
    const std::vector<Event>& events() const { return events_; }
    std::optional<QString> unavailableReason() const { return unavailableReason_; }
    bool hardUnavailable() const { return hardUnavailable_; }
    bool needsMicPermission() const { return needsMicPermission_; }

    void setNowLabel(const QString& v) { nowLabel_ = v; emit changed(); }
    void setNowConfidence(double v) { nowConfidence_ = v; emit changed(); }
    void setEvents(std::vector<Event> v) { events_ = std::move(v); emit changed(); }
    void setUnavailableReason(const std::optional<QString>& v) { unavailableReason_ = v; emit changed(); }
    void setHardUnavailable(bool v) { hardUnavailable_ = v; emit changed(); }
    void setNeedsMicPermission(bool v) { needsMicPermission_ = v; emit changed(); }

    // Puts an event at the front, dropping the oldest beyond the capacity.
    void addEvent(Event e)
    {
        events_.insert(events_.begin(), std::move(e));
        if (events_.size() > eventCapacity)
            events_.resize(eventCapacity);
        emit changed();
    }

signals:
    void changed();

private:
    QString nowLabel_ = QStringLiteral("\u2014");
    double nowConfidence_ = 0;
    std::vector<Event> events_;
    std::optional<QString> unavailableReason_;
    bool hardUnavailable_ = false;
    bool needsMicPermission_ = false;
};

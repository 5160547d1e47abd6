#pragma once
// What the sound-recognition popover shows besides the capture state: the
// last sound heard while it was open, and the detection log (newest first,
// at most 20). Written by the module on the main thread.

#include "audio/AudioViewModel.h"

#include <QString>

#include <vector>

class SoundRecognitionViewModel : public AudioViewModel {
    Q_OBJECT
public:
    struct Event {
        QString time;  // "3:04:05 PM"
        QString label; // friendly label
        bool operator==(const Event&) const = default;
    };
    static constexpr std::size_t eventCapacity = 20;

    using AudioViewModel::AudioViewModel;

    QString nowLabel() const { return nowLabel_; }
    double nowConfidence() const { return nowConfidence_; }
    const std::vector<Event>& events() const { return events_; }

    void setNowLabel(const QString& value) { assign(nowLabel_, value); }
    void setNowConfidence(double value) { assign(nowConfidence_, value); }

    // Puts an event at the front, dropping the oldest beyond the capacity.
    void addEvent(Event e)
    {
        events_.insert(events_.begin(), std::move(e));
        if (events_.size() > eventCapacity)
            events_.resize(eventCapacity);
        emit changed();
    }

private:
    QString nowLabel_ = QStringLiteral("\u2014");
    double nowConfidence_ = 0;
    std::vector<Event> events_;
};

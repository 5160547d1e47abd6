#pragma once
// What the hum finder's popover shows: the hum found (its frequency, nearest
// note and likely source), whether the matching tone or the masking noise
// plays, besides the capture state every audio module publishes. Written by
// the hum module only.

#include "audio/AudioViewModel.h"

#include <QString>

class HumViewModel : public AudioViewModel {
    Q_OBJECT
public:
    using AudioViewModel::AudioViewModel;

    // The smoothed frequency of the last accepted peak; kept when the hum is lost.
    double hz() const { return hz_; }
    QString note() const { return note_; }
    QString source() const { return source_; }
    // The last accepted peak's power over the band's mean power; not shown.
    double prominence() const { return prominence_; }
    bool hasHum() const { return hasHum_; }
    bool playingTone() const { return playingTone_; }
    bool playingMask() const { return playingMask_; }

    void setHz(double value) { assign(hz_, value); }
    void setNote(const QString& value) { assign(note_, value); }
    void setSource(const QString& value) { assign(source_, value); }
    void setProminence(double value) { assign(prominence_, value); }
    void setHasHum(bool value) { assign(hasHum_, value); }
    void setPlayingTone(bool value) { assign(playingTone_, value); }
    void setPlayingMask(bool value) { assign(playingMask_, value); }

private:
    double hz_ = 0;
    QString note_ = QStringLiteral("\u2014");
    QString source_;
    double prominence_ = 0;
    bool hasHum_ = false;
    bool playingTone_ = false;
    bool playingMask_ = false;
};

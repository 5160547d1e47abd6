#pragma once
// What the musician popover shows: the tuner's held note with its deviation
// and frequency, the estimated key with its confidence, besides the capture
// state every audio module publishes. Written by the musician module only.

#include "audio/AudioViewModel.h"

#include <QString>

class MusicianViewModel : public AudioViewModel {
    Q_OBJECT
public:
    using AudioViewModel::AudioViewModel;

    QString note() const { return note_; }
    double cents() const { return cents_; }
    double freqHz() const { return freqHz_; }
    bool inTune() const { return inTune_; }
    bool hasPitch() const { return hasPitch_; }
    QString keyName() const { return keyName_; }
    double keyConfidence() const { return keyConfidence_; }

    void setNote(const QString& value) { assign(note_, value); }
    void setCents(double value) { assign(cents_, value); }
    void setFreqHz(double value) { assign(freqHz_, value); }
    void setInTune(bool value) { assign(inTune_, value); }
    void setHasPitch(bool value) { assign(hasPitch_, value); }
    void setKeyName(const QString& value) { assign(keyName_, value); }
    void setKeyConfidence(double value) { assign(keyConfidence_, value); }

private:
    QString note_ = QStringLiteral("\u2014");
    double cents_ = 0;
    double freqHz_ = 0;
    bool inTune_ = false;
    bool hasPitch_ = false;
    QString keyName_ = QStringLiteral("\u2014");
    double keyConfidence_ = 0;
};

#pragma once
// The sound-recognition module's settings under "soundrec." keys, announced
// with "soundRecognitionSettingsChanged": which sounds to watch for, how sure
// the classifier must be, what a detection does (notification, sound, shell
// command), the live display, the label and the appearance overrides. No
// settings pane edits them; they are read from the defaults at creation.

#include "settings/ModuleSettingsBase.h"

#include <QSet>
#include <QString>

class SoundRecognitionSettings : public ModuleSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "soundRecognitionSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static SoundRecognitionSettings& shared();

    explicit SoundRecognitionSettings(UserDefaults& defaults, GlobalSettings* global = nullptr,
                                      QObject* parent = nullptr);

    // Raw classifier identifiers ("speech", "clapping"), not friendly labels.
    QSet<QString> watch() const { return watch_; }
    double threshold() const { return threshold_; }
    bool notify() const { return notify_; }
    bool playSound() const { return playSound_; }
    QString command() const { return command_; }
    bool showLive() const { return showLive_; }
    QString label() const { return label_; }

    void setWatch(const QSet<QString>& value);
    void setThreshold(double value);
    void setNotify(bool value);
    void setPlaySound(bool value);
    void setCommand(const QString& value);
    void setShowLive(bool value);
    void setLabel(const QString& value);

private:
    QSet<QString> watch_;
    double threshold_;
    bool notify_;
    bool playSound_;
    QString command_;
    bool showLive_;
    QString label_;
};

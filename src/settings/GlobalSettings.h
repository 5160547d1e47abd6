#pragma once
// The global appearance defaults and refresh interval, stored under "global."
// keys and announced with "globalSettingsChanged".

#include "platform/SystemColors.h"

#include <QObject>
#include <QString>

class UserDefaults;

class GlobalSettings : public QObject {
    Q_OBJECT
public:
    static inline const char* const notificationName = "globalSettingsChanged";

    // The single instance over UserDefaults::standard(), created on first use.
    static GlobalSettings& shared();
    // Drops the shared instance so the next shared() reloads (tests only).
    static void resetSharedForTesting();

    explicit GlobalSettings(UserDefaults& defaults, QObject* parent = nullptr);

    QString foregroundHex() const { return foregroundHex_; }
    QString backgroundHex() const { return backgroundHex_; }
    QString textHex() const { return textHex_; }
    bool monochrome() const { return monochrome_; }
    double updateInterval() const { return updateInterval_; }
    double labelSize() const { return labelSize_; }

    // Every assignment writes through and posts the notification once.
    void setForegroundHex(const QString& value);
    void setBackgroundHex(const QString& value);
    void setTextHex(const QString& value);
    void setMonochrome(bool value);
    void setUpdateInterval(double value);
    void setLabelSize(double value); // clamped to 4…9 first

    // The label colour for modules without a text override: the system label
    // colour for "auto" or an unparsable string.
    DynamicColor text() const;

    UserDefaults& defaults() const { return defaults_; }

signals:
    void changed();

private:
    void save(const QString& key, const QVariant& value);

    UserDefaults& defaults_;
    QString foregroundHex_;
    QString backgroundHex_;
    QString textHex_;
    bool monochrome_ = false;
    double updateInterval_ = 1.0;
    double labelSize_ = 7.0;
};

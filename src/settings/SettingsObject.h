#pragma once
// The persistence pattern every settings object follows: values are loaded
// from the defaults under prefix + name when the object is created; every
// assignment writes its key through (an absent optional removes it), then
// posts the object's notification on NotificationCenter::defaultCenter() and
// emits changed().
//
// A module settings object with appearance overrides derives from
// ModuleSettingsBase instead (it adds the five overrides); others (the
// combined item's) derive from this class directly:
//
//   class CombinedSettings : public SettingsObject {
//   public:
//       explicit CombinedSettings(UserDefaults& d)
//           : SettingsObject(d, "combined.", "combinedSettingsChanged")
//           , spacing_(loadDouble("spacing", 6.0)) {}
//       void setSpacing(double v) { assign(spacing_, v, "spacing"); }
//   private:
//       double spacing_;
//   };
//
// Loading follows Foundation's lookups: strings with a string lookup (numbers
// come back as text), booleans must be stored booleans, numbers must be
// stored integers or reals; anything else gives the default (or absent).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class UserDefaults;

class SettingsObject : public QObject {
    Q_OBJECT
public:
    // prefix includes its dot ("cpu."); notificationName as posted ("cpuSettingsChanged").
    SettingsObject(UserDefaults& defaults, const QString& prefix, const QString& notificationName,
                   QObject* parent = nullptr);

    UserDefaults& defaults() const { return defaults_; }
    QString prefix() const { return prefix_; }
    QString notificationName() const { return notificationName_; }
    // The user-defaults key of a setting: prefix + name.
    QString key(const QString& name) const { return prefix_ + name; }

signals:
    void changed();

protected:
    QString loadString(const QString& name, const QString& fallback) const;
    std::optional<QString> loadOptionalString(const QString& name) const;
    bool loadBool(const QString& name, bool fallback) const;
    std::optional<bool> loadOptionalBool(const QString& name) const;
    double loadDouble(const QString& name, double fallback) const;
    std::optional<double> loadOptionalDouble(const QString& name) const;
    // Stored integers, and reals that hold a whole number.
    qint64 loadInteger(const QString& name, qint64 fallback) const;
    // An array whose elements are all strings.
    QStringList loadStringList(const QString& name, const QStringList& fallback) const;
    std::optional<QByteArray> loadData(const QString& name) const;

    // Writes value under key(name), then notify().
    void store(const QString& name, const QVariant& value);
    // Writes value, or removes the key when it is absent, then notify().
    template <class T>
    void storeOptional(const QString& name, const std::optional<T>& value)
    {
        storeVariant(name, value ? QVariant::fromValue(*value) : QVariant());
    }
    // Posts the notification and emits changed().
    void notify();

    // field = value, then store (every assignment writes, even an unchanged value).
    template <class T>
    void assign(T& field, const T& value, const QString& name)
    {
        field = value;
        store(name, QVariant::fromValue(value));
    }
    template <class T>
    void assign(std::optional<T>& field, const std::optional<T>& value, const QString& name)
    {
        field = value;
        storeOptional(name, value);
    }

private:
    void storeVariant(const QString& name, const QVariant& valueOrInvalid);

    UserDefaults& defaults_;
    QString prefix_;
    QString notificationName_;
};

#pragma once
// The built-in first-run defaults: an XML property list of 45 keys seeded into
// the defaults domain on a first launch, only where a key has no value yet.

#include <QByteArray>

class UserDefaults;

namespace FirstRunDefaults {

// The built-in property-list text.
QByteArray plistText();

// Seeds every key that has no value in UserDefaults::standard(); an existing
// value, even of another type, is left alone. Writes nothing when the
// built-in list does not parse to a dictionary.
void apply();
void apply(UserDefaults& defaults);

// The launch rule: when "app.hasLaunched" reads false (or is absent), applies
// the defaults and sets it to true. Returns whether this was a first launch.
bool applyOnFirstLaunch(UserDefaults& defaults);

} // namespace FirstRunDefaults

// libFuzzer target for the settings import path: arbitrary bytes are parsed
// as a property list (XML or binary) and checked as a settings file; what
// passes is normalised for the defaults domain and written back as XML, as
// import and a later export do.

#include "platform/PlistFile.h"
#include "settings/SettingsTransfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = SettingsTransfer::settingsFromData(bytes);
    if (const QVariantMap* settings = std::get_if<QVariantMap>(&result)) {
        if (const auto normalised = PlistFile::normalised(QVariant(*settings))) {
            const QByteArray xml = PlistFile::toXml(*normalised);
            (void)SettingsTransfer::settingsFromData(xml);
        }
    }
    return 0;
}

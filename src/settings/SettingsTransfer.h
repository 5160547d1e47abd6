#pragma once
// Moving all preferences between machines as one file: export writes the whole
// defaults domain as an XML property list; import reads a property list (XML
// or binary), checks it, asks for confirmation, replaces the whole domain and
// relaunches the application.
//
// The file side (reading, checking, writing) is separate from the dialogs so
// it can be tested and fuzzed on its own (SettingsTransferFile.cpp).

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <variant>

class SettingsTransfer {
public:
    // Both return at once; panels and alerts are sheets on the settings
    // window when it exists, else application-modal. Main thread only.
    static void exportSettings();
    static void importSettings();

    // Why a file is refused on import.
    struct ImportError {
        enum Kind {
            unreadable,  // cannot be read, or is not a property list: detail says why
            notSettings, // a property list, but not a non-empty dictionary
        } kind;
        QString detail;
    };
    static std::variant<QVariantMap, ImportError> settingsFromData(const QByteArray& bytes);
    static std::variant<QVariantMap, ImportError> readSettingsFile(const QString& path);
    // Writes domain as an XML property list to path through a temporary file
    // beside it that is renamed over the target, so a failed write leaves an
    // earlier file whole. Nothing on success, else a description of the failure.
    static std::optional<QString> writeSettingsFile(const QString& path, const QVariantMap& domain);

    static inline const char* const defaultFileName = "zorvat-settings.plist";

    // Starts a new instance of the executable and quits this one without
    // writing the domain back. Tests replace it with their own function
    // (an empty function restores the real one).
    static void relaunch();
    static void setRelaunchForTesting(std::function<void()> relaunch);

    // A warning alert with message and, when given, detail as informative text.
    static void present(const QString& message, const std::optional<QString>& detail);

private:
    static void confirmAndApply(const QVariantMap& settings);
};

#pragma once
// Vendor and device names from a pci.ids file (the hwdata database).

#include <QString>

#include <cstdint>
#include <optional>

class PciIds {
public:
    struct Names {
        QString vendor;                 // "Intel Corporation"
        std::optional<QString> device;  // "Alder Lake-P GT2 [Iris Xe Graphics]", when listed
    };

    explicit PciIds(QString path = QStringLiteral("/usr/share/misc/pci.ids"));

    // Reads the file once per call, stopping at the device's entry; none when
    // the vendor is not listed or the file cannot be read.
    std::optional<Names> lookup(std::uint16_t vendor, std::uint16_t device) const;

private:
    QString path_;
};

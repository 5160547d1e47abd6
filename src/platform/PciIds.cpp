#include "platform/PciIds.h"

#include <QFile>

namespace {

// "8086  Intel Corporation" → (0x8086, "Intel Corporation"); false for anything else.
bool parseEntry(const QByteArray& line, std::uint16_t& id, QByteArray& name)
{
    if (line.size() < 6)
        return false;
    bool ok = false;
    const uint value = line.left(4).toUInt(&ok, 16);
    if (!ok || (line[4] != ' ' && line[4] != '\t'))
        return false;
    id = static_cast<std::uint16_t>(value);
    name = line.mid(5).trimmed();
    return !name.isEmpty();
}

} // namespace

PciIds::PciIds(QString path) : path_(std::move(path)) {}

std::optional<PciIds::Names> PciIds::lookup(std::uint16_t vendor, std::uint16_t device) const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Names> found;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        std::uint16_t id = 0;
        QByteArray name;
        if (!found) {
            // Vendor lines start in the first column; the device classes
            // section ("C xx") comes after every vendor.
            if (line.startsWith('C') && line.size() > 1 && line[1] == ' ')
                break;
            if (line[0] != '\t' && parseEntry(line, id, name) && id == vendor)
                found = Names{QString::fromUtf8(name), std::nullopt};
            continue;
        }
        if (line[0] != '\t')
            break; // the next vendor: the device is not listed
        if (line.size() > 1 && line[1] == '\t')
            continue; // a subsystem line
        if (parseEntry(line.mid(1), id, name) && id == device) {
            found->device = QString::fromUtf8(name);
            break;
        }
    }
    return found;
}

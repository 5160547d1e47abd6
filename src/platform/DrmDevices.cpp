#include "platform/DrmDevices.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads a small sysfs file; empty on failure.
QByteArray readSmall(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[256];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// A decimal number (or hexadecimal with 0x) as the whole content of a file.
std::optional<double> readNumber(const QString& path)
{
    const QByteArray text = readSmall(path).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong v = text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return double(v);
}

std::optional<std::uint16_t> readId(const QString& path)
{
    const auto v = readNumber(path);
    if (!v || *v > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

QString driverOf(const QString& deviceDir)
{
    const QByteArray uevent = readSmall(deviceDir + QStringLiteral("/uevent"));
    for (const QByteArray& line : uevent.split('\n'))
        if (line.startsWith("DRIVER="))
            return QString::fromUtf8(line.mid(7).trimmed());
    return {};
}

void addResidency(std::vector<DrmResidency>& out, const QString& cardDir, const QString& relative)
{
    if (const auto ms = readNumber(cardDir + QLatin1Char('/') + relative))
        out.push_back({relative, *ms});
}

// Sub-folders of dir whose names start with prefix and continue with digits, sorted.
QStringList numbered(const QString& dir, const QString& prefix)
{
    QStringList out;
    for (const QString& name : QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        name.mid(prefix.size()).toUInt(&ok);
        if (ok)
            out << name;
    }
    std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        return a.mid(prefix.size()).toUInt() < b.mid(prefix.size()).toUInt();
    });
    return out;
}

} // namespace

DrmDevices::DrmDevices(QString sysRoot) : drmDir_(sysRoot + QStringLiteral("/class/drm")) {}

std::vector<DrmDevice> DrmDevices::read() const
{
    std::vector<DrmDevice> out;
    if (!QFile::exists(drmDir_))
        return out;
    for (const QString& card : numbered(drmDir_, QStringLiteral("card"))) {
        const QString cardDir = drmDir_ + QLatin1Char('/') + card;
        const QString deviceDir = cardDir + QStringLiteral("/device");
        DrmDevice d;
        d.card = card;
        d.driver = driverOf(deviceDir);
        d.vendorId = readId(deviceDir + QStringLiteral("/vendor"));
        d.deviceId = readId(deviceDir + QStringLiteral("/device"));
        d.busyPercent = readNumber(deviceDir + QStringLiteral("/gpu_busy_percent"));
        const auto vram = readNumber(deviceDir + QStringLiteral("/mem_info_vram_used"));
        const auto gtt = readNumber(deviceDir + QStringLiteral("/mem_info_gtt_used"));
        if (vram || gtt)
            d.memoryUsedBytes = vram.value_or(0) + gtt.value_or(0);

        // i915: one rc6 counter per graphics tile, or the single counter of older kernels.
        const QStringList gts = numbered(cardDir + QStringLiteral("/gt"), QStringLiteral("gt"));
        for (const QString& gt : gts)
            addResidency(d.idleResidency, cardDir, QStringLiteral("gt/") + gt + QStringLiteral("/rc6_residency_ms"));
        if (gts.isEmpty())
            addResidency(d.idleResidency, cardDir, QStringLiteral("power/rc6_residency_ms"));
        // xe: device/tile<N>/gt<M>/gtidle/idle_residency_ms.
        for (const QString& tile : numbered(deviceDir, QStringLiteral("tile")))
            for (const QString& gt : numbered(deviceDir + QLatin1Char('/') + tile, QStringLiteral("gt")))
                addResidency(d.idleResidency, cardDir,
                             QStringLiteral("device/") + tile + QLatin1Char('/') + gt
                                 + QStringLiteral("/gtidle/idle_residency_ms"));
        out.push_back(std::move(d));
    }
    return out;
}

/*
 * Finds the graphics cards of a sysfs tree and reads the figures their drivers publish. cards()
 * lists the numbered card folders under class/drm, with each card's driver, its PCI ids and the
 * idle-residency counter files that exist. read() then opens every file by path, once. sample()
 * keeps the card list and one KernelFile per figure between calls, so a reading each tick rereads
 * open files instead of walking sysfs. It searches the folder again only after kRescanSeconds. Its
 * result lives in current_ and is overwritten by the next call.
 */
#include "platform/DrmDevices.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    // A single read of at most 256 bytes; anything past that is not seen. A read interrupted by a
    // signal is retried.
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // An error and an empty file both give an empty array, which parseNumber rejects.
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// A decimal number (or hexadecimal with 0x) as the whole content of a file,
// spaces around it allowed.
std::optional<double> parseNumber(const QByteArray& text)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (p < end && space(*p))
        ++p;
    while (end > p && space(end[-1]))
        --end;
    if (p == end)
        return std::nullopt;
    int base = 10;
    // Only a lowercase 0x with at least one digit after it switches to base 16: "0x10" gives 16,
    // while "0x" alone is parsed as decimal and fails at the x.
    if (end - p > 2 && p[0] == '0' && p[1] == 'x') {
        p += 2;
        base = 16;
    }
    unsigned long long v = 0;
    // from_chars takes no sign and must consume everything left after trimming, so " 42\n" gives
    // 42 but "-1" or "42 kB" give nothing.
    const auto [ptr, ec] = std::from_chars(p, end, v, base);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return double(v);
}

std::optional<double> readNumber(const QString& path) { return parseNumber(readSmall(path)); }

std::optional<double> readNumber(KernelFile& file)
{
    if (!file.read())
        return std::nullopt;
    return parseNumber(file.contents());
}

std::optional<std::uint16_t> readId(const QString& path)
{
    const auto v = readNumber(path);
    // Values above 0xFFFF would not fit a 16-bit id and are treated as unreadable.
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

// Sub-folders of dir whose names start with prefix and continue with digits, sorted.
QStringList numbered(const QString& dir, const QString& prefix)
{
    QStringList out;
    for (const QString& name : QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // A name whose rest is not all digits fails toUInt and is skipped. This covers a connector
        // folder like card0-HDMI-A-1 and a bare prefix with nothing after it.
        name.mid(prefix.size()).toUInt(&ok);
        if (ok)
            out << name;
    }
    // Sorted by number, not by text, so card2 comes before card10.
    std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        return a.mid(prefix.size()).toUInt() < b.mid(prefix.size()).toUInt();
    });
    return out;
}

} // namespace

DrmDevices::DrmDevices(QString sysRoot) : drmDir_(sysRoot + QStringLiteral("/class/drm")) {}

std::vector<DrmDevices::Card> DrmDevices::cards() const
{
    std::vector<Card> out;
    if (!QFile::exists(drmDir_))
        return out;
    for (const QString& card : numbered(drmDir_, QStringLiteral("card"))) {
        Card c;
        c.cardDir = drmDir_ + QLatin1Char('/') + card;
        c.deviceDir = c.cardDir + QStringLiteral("/device");
        c.device.card = card;
        c.device.driver = driverOf(c.deviceDir);
        c.device.vendorId = readId(c.deviceDir + QStringLiteral("/vendor"));
        c.device.deviceId = readId(c.deviceDir + QStringLiteral("/device"));
        const auto addResidency = [&](const QString& relative) {
            if (QFile::exists(c.cardDir + QLatin1Char('/') + relative))
                c.residency << relative;
        };
        // i915: one rc6 counter per graphics tile, or the single counter of older kernels.
        const QStringList gts = numbered(c.cardDir + QStringLiteral("/gt"), QStringLiteral("gt"));
        for (const QString& gt : gts)
            addResidency(QStringLiteral("gt/") + gt + QStringLiteral("/rc6_residency_ms"));
        // Without any gt<N> folder, the single card-level rc6 counter is tried instead.
        if (gts.isEmpty())
            addResidency(QStringLiteral("power/rc6_residency_ms"));
        // xe: device/tile<N>/gt<M>/gtidle/idle_residency_ms.
        for (const QString& tile : numbered(c.deviceDir, QStringLiteral("tile")))
            for (const QString& gt : numbered(c.deviceDir + QLatin1Char('/') + tile, QStringLiteral("gt")))
                addResidency(QStringLiteral("device/") + tile + QLatin1Char('/') + gt
                             + QStringLiteral("/gtidle/idle_residency_ms"));
        // Every numbered card is listed, even one that publishes none of these files; residency
        // holds only the counters that existed at this moment.
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<DrmDevice> DrmDevices::read() const
{
    std::vector<DrmDevice> out;
    for (Card& c : cards()) {
        DrmDevice d = std::move(c.device);
        d.busyPercent = readNumber(c.deviceDir + QStringLiteral("/gpu_busy_percent"));
        const auto vram = readNumber(c.deviceDir + QStringLiteral("/mem_info_vram_used"));
        const auto gtt = readNumber(c.deviceDir + QStringLiteral("/mem_info_gtt_used"));
        // Memory in use is reported when either counter reads. A missing one counts as 0, so VRAM
        // 100 with no GTT file gives 100.
        if (vram || gtt)
            d.memoryUsedBytes = vram.value_or(0) + gtt.value_or(0);
        for (const QString& relative : c.residency)
            if (const auto ms = readNumber(c.cardDir + QLatin1Char('/') + relative))
                d.idleResidency.push_back({relative, *ms});
        out.push_back(std::move(d));
    }
    return out;
}

const std::vector<DrmDevice>& DrmDevices::sample(double now)
{
    // A clock reading earlier than the last search also triggers a search at once, instead of
    // waiting for the clock to catch up.
    if (searches_ == 0 || now - searchedAt_ >= kRescanSeconds || now < searchedAt_) {
        ++searches_;
        searchedAt_ = now;
        // The old KernelFile handles are dropped here, and new ones are made for the cards found
        // now.
        watched_.clear();
        for (Card& c : cards()) {
            Watched w;
            const auto file = [](const QString& path) { return KernelFile(QFile::encodeName(path)); };
            w.busy = file(c.deviceDir + QStringLiteral("/gpu_busy_percent"));
            w.vram = file(c.deviceDir + QStringLiteral("/mem_info_vram_used"));
            w.gtt = file(c.deviceDir + QStringLiteral("/mem_info_gtt_used"));
            for (const QString& relative : c.residency)
                w.residency.push_back(file(c.cardDir + QLatin1Char('/') + relative));
            w.residencyPaths = c.residency;
            w.device = std::move(c.device);
            watched_.push_back(std::move(w));
        }
        // current_ stays aligned by index with watched_. Entries kept from earlier are overwritten
        // field by field below, so their vectors keep their capacity.
        current_.resize(watched_.size());
    }
    for (size_t i = 0; i < watched_.size(); ++i) {
        Watched& w = watched_[i];
        DrmDevice& d = current_[i];
        d.card = w.device.card;
        d.driver = w.device.driver;
        d.vendorId = w.device.vendorId;
        d.deviceId = w.device.deviceId;
        d.busyPercent = readNumber(w.busy);
        const auto vram = readNumber(w.vram);
        const auto gtt = readNumber(w.gtt);
        // Reset first, so a card whose memory files stop reading shows no figure instead of the
        // last one.
        d.memoryUsedBytes.reset();
        if (vram || gtt)
            d.memoryUsedBytes = vram.value_or(0) + gtt.value_or(0);
        d.idleResidency.clear();
        for (size_t k = 0; k < w.residency.size(); ++k)
            if (const auto ms = readNumber(w.residency[k]))
                d.idleResidency.push_back({w.residencyPaths[int(k)], *ms});
    }
    return current_;
}

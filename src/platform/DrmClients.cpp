#include "platform/DrmClients.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QByteArray& path, int limit = 16384)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out(limit, Qt::Uninitialized);
    int used = 0;
    while (used < limit) {
        const ssize_t n = ::read(fd, out.data() + used, size_t(limit - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += int(n);
    }
    ::close(fd);
    out.truncate(used);
    return out;
}

bool isNumber(const char* s, std::int64_t& value)
{
    if (!*s)
        return false;
    std::int64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
    }
    value = v;
    return true;
}

// The DRM part of one fdinfo file. Returns false when it has no DRM lines.
struct ClientInfo {
    QByteArray id;       // device + client id; empty when the driver gives no client id
    double timeNS = 0;
};

bool parseFdinfo(const QByteArray& text, ClientInfo& info)
{
    bool drm = false;
    QByteArray pdev, clientId;
    for (const QByteArray& raw : text.split('\n')) {
        if (!raw.startsWith("drm-"))
            continue;
        drm = true;
        const int colon = raw.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = raw.left(colon);
        const QByteArray value = raw.mid(colon + 1).trimmed();
        if (key == "drm-client-id") {
            clientId = value;
        } else if (key == "drm-pdev") {
            pdev = value;
        } else if (key.startsWith("drm-engine-") && !key.startsWith("drm-engine-capacity-")) {
            // Only time counters ("<n> ns"); other units are not time.
            const int space = value.indexOf(' ');
            if (space < 0 || value.mid(space + 1).trimmed() != "ns")
                continue;
            bool ok = false;
            const qulonglong ns = value.left(space).toULongLong(&ok);
            if (ok)
                info.timeNS += double(ns);
        }
    }
    if (!clientId.isEmpty())
        info.id = pdev + '/' + clientId;
    return drm;
}

} // namespace

DrmClients::DrmClients(QString procRoot, double rescanSeconds)
    : root_(QFile::encodeName(procRoot)), rescanSeconds_(rescanSeconds)
{
}

std::vector<int> DrmClients::scanFds(const QByteArray& pidDir) const
{
    std::vector<int> fds;
    const QByteArray fdDir = pidDir + "/fd";
    DIR* dir = ::opendir(fdDir.constData());
    if (!dir)
        return fds;
    char target[64];
    while (dirent* e = ::readdir(dir)) {
        std::int64_t fd = 0;
        if (!isNumber(e->d_name, fd))
            continue;
        const QByteArray link = fdDir + '/' + e->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (std::strncmp(target, "/dev/dri/", 9) == 0)
            fds.push_back(int(fd));
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<DrmProcessUsage> DrmClients::read(double now)
{
    std::vector<DrmProcessUsage> out;
    DIR* dir = ::opendir(root_.constData());
    if (!dir)
        return out;
    for (auto& [pid, known] : known_)
        known.seen = false;
    std::vector<std::int64_t> pids;
    while (dirent* e = ::readdir(dir)) {
        std::int64_t pid = 0;
        if (isNumber(e->d_name, pid) && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());

    QSet<QByteArray> clients;
    for (const std::int64_t pid : pids) {
        const QByteArray pidDir = root_ + '/' + QByteArray::number(qlonglong(pid));
        auto [it, isNew] = known_.try_emplace(pid);
        Known& known = it->second;
        known.seen = true;
        if (isNew || now - known.scannedAt >= rescanSeconds_ || now < known.scannedAt) {
            known.fds = scanFds(pidDir);
            known.scannedAt = now;
        }
        if (known.fds.empty())
            continue;

        clients.clear();
        bool stale = false;
        bool any = false;
        double total = 0;
        for (const int fd : known.fds) {
            ClientInfo info;
            const QByteArray text = readAll(pidDir + "/fdinfo/" + QByteArray::number(fd));
            if (!parseFdinfo(text, info)) {
                stale = true; // closed, or now another file
                continue;
            }
            any = true;
            if (!info.id.isEmpty()) {
                if (clients.contains(info.id))
                    continue;
                clients.insert(info.id);
            }
            total += info.timeNS;
        }
        if (stale)
            known.scannedAt = -1e300; // list the descriptors again next time
        if (!any)
            continue;

        DrmProcessUsage usage;
        usage.pid = pid;
        usage.engineTimeNS = total;
        usage.name = QString::fromUtf8(readAll(pidDir + "/comm", 256).trimmed());
        const QByteArray cmdline = readAll(pidDir + "/cmdline", 4096);
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0') < 0 ? cmdline.size() : cmdline.indexOf('\0'));
        const QByteArray base = argv0.mid(argv0.lastIndexOf('/') + 1).split(' ').first();
        usage.executable = base.isEmpty() ? usage.name : QString::fromUtf8(base);
        if (usage.name.isEmpty())
            usage.name = usage.executable;
        if (usage.name.isEmpty())
            continue; // vanished while being read
        out.push_back(std::move(usage));
    }
    for (auto it = known_.begin(); it != known_.end();)
        it = it->second.seen ? std::next(it) : known_.erase(it);
    return out;
}

/*
 * Reads a small file into a buffer that is kept between calls, using pread from offset 0, and
 * keeps the descriptor open only when fstatfs reports procfs or sysfs. For those file systems the
 * kernel builds the contents again at each read without another open. read opens the path lazily
 * and loops pread, doubling the buffer, until end of file, an error or the stop text. Copies take
 * path and buffer but never the descriptor; moves hand it over and leave the source at -1.
 */
#include "platform/KernelFile.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr long kProcMagic = 0x9fa0;      // PROC_SUPER_MAGIC
constexpr long kSysfsMagic = 0x62656572; // SYSFS_MAGIC

// Files whose contents the kernel makes at each read from offset 0.
bool generatedByKernel(int fd)
{
    // When fstatfs fails, the file counts as not kernel-made, so it is reopened at each read.
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return long(fs.f_type) == kProcMagic || long(fs.f_type) == kSysfsMagic;
}

} // namespace

KernelFile::KernelFile(QByteArray path) : path_(std::move(path)) {}

KernelFile::~KernelFile() { close(); }

KernelFile::KernelFile(KernelFile&& other) noexcept
    : path_(std::move(other.path_)), buffer_(std::move(other.buffer_)), fd_(std::exchange(other.fd_, -1))
{
}

// fd_ keeps its default of -1, so the copy opens the path itself at its first read.
KernelFile::KernelFile(const KernelFile& other) : path_(other.path_), buffer_(other.buffer_) {}

KernelFile& KernelFile::operator=(const KernelFile& other)
{
    if (this != &other) {
        // The old descriptor is closed first so that a descriptor opened for one path is never
        // read under another path.
        close();
        path_ = other.path_;
        buffer_ = other.buffer_;
    }
    return *this;
}

KernelFile& KernelFile::operator=(KernelFile&& other) noexcept
{
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void KernelFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool KernelFile::read(const char* stopAfter)
{
    int fd = fd_;
    bool fresh = false;
    if (fd < 0) {
        // An empty path fails the same way as a path that cannot be opened, and contents are left
        // empty.
        fd = path_.isEmpty() ? -1 : ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            buffer_.resize(0);
            return false;
        }
        fresh = true;
    }
    // Grow to the capacity once; later reads reuse it without allocating.
    if (buffer_.capacity() < 4096)
        buffer_.reserve(4096);
    // The size is set to the whole capacity so that pread can fill the spare room; the true size
    // is set to used at the end.
    buffer_.resize(buffer_.capacity());
    const size_t stopLength = stopAfter ? std::strlen(stopAfter) : 0;
    qsizetype used = 0;
    bool ok = true;
    for (;;) {
        // A full buffer doubles, for example from 4096 to 8192, leaving room for the next pread at
        // offset used.
        if (used == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        // An explicit offset lets a kept descriptor start again at 0 on each call without an
        // lseek.
        const ssize_t n = ::pread(fd, buffer_.data() + used, size_t(buffer_.size() - used), off_t(used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        used += n;
        // All bytes read so far are searched, so stop text split across two preads is still found.
        if (stopLength && ::memmem(buffer_.constData(), size_t(used), stopAfter, stopLength))
            break;
    }
    if (!ok) {
        // A kept descriptor that fails (a device that went away) is dropped;
        // the next read opens the path again.
        if (fd == fd_)
            close();
        else
            ::close(fd);
        buffer_.resize(0);
        return false;
    }
    buffer_.resize(used);
    // Only a newly opened descriptor is checked; a kept one already passed this check.
    if (fresh) {
        if (generatedByKernel(fd))
            fd_ = fd;
        else
            ::close(fd);
    }
    return true;
}

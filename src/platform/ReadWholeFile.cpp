/*
 * Reads a file with plain open and read calls into the caller's buffer, which starts at 4096 bytes
 * or more and doubles whenever it fills, then is truncated to the bytes actually read.
 */
#include "platform/ReadWholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool readWholeFile(const char* path, QByteArray& buf, const char* stopAfter)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (buf.size() < 4096)
        buf.resize(4096);
    const size_t stopLength = stopAfter ? std::strlen(stopAfter) : 0;
    qsizetype used = 0;
    for (;;) {
        if (used == buf.size())
            buf.resize(buf.size() * 2);
        const ssize_t n = ::read(fd, buf.data() + used, size_t(buf.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        used += n;
        // The search covers every byte read so far, so a stop text split across two reads is still
        // found.
        if (stopLength && ::memmem(buf.constData(), size_t(used), stopAfter, stopLength))
            break;
    }
    ::close(fd);
    buf.truncate(used);
    return true;
}

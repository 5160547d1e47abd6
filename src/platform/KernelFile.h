#pragma once
// A small kernel file (/proc, /sys) read again and again: on procfs and sysfs
// the descriptor stays open and every read starts again at offset 0, which
// makes the kernel produce fresh contents without a path look-up; anywhere
// else (test fixture trees) the file is opened anew each time, so a file
// replaced between reads is seen. The buffer is kept between reads.

#include <QByteArray>

class KernelFile {
public:
    explicit KernelFile(QByteArray path = {});
    ~KernelFile();
    KernelFile(KernelFile&& other) noexcept;
    KernelFile& operator=(KernelFile&& other) noexcept;
    // A copy reads the same path through a descriptor of its own.
    KernelFile(const KernelFile& other);
    KernelFile& operator=(const KernelFile& other);

    // Replaces the contents with the file's; false when it cannot be opened or
    // read. With stopAfter, reading ends as soon as that text has been seen,
    // for files whose needed part comes first.
    bool read(const char* stopAfter = nullptr);

    const QByteArray& contents() const { return buffer_; }
    const QByteArray& path() const { return path_; }
    // Whether the descriptor is kept open between reads (tests).
    bool keepsOpen() const { return fd_ >= 0; }

private:
    void close();

    QByteArray path_;
    QByteArray buffer_;
    int fd_ = -1;
};

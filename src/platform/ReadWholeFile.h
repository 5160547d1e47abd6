#pragma once
// Reads small kernel files (/proc, /sys) into a caller-kept buffer, so a reader
// that runs every tick does not allocate once its buffer has grown.

#include <QByteArray>

// Replaces buf with the content of path; false when the file cannot be opened
// or read. With stopAfter, reading ends as soon as that text has been seen,
// for files whose needed part comes first (buf then holds at least that much).
bool readWholeFile(const char* path, QByteArray& buf, const char* stopAfter = nullptr);

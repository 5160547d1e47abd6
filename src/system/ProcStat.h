#pragma once
// One listed process of a top-process list.

#include <QIcon>
#include <QString>

#include <cstdint>

struct ProcStat {
    std::int64_t id = 0;  // the process id; the row's identity
    QString name;
    QIcon icon;           // null when the process is not a known application
    double value = 0;     // processor share in percent, resident bytes, or the builder's own measure
};

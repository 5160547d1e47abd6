#pragma once
// One application playing audio, as the popover lists it.

#include <QIcon>
#include <QString>

#include <cstdint>

struct AudioAppRow {
    std::int64_t id = 0;       // the playing process's id
    QString name;
    QIcon icon;                // null when none is known
    bool isActive = false;     // playing in the latest poll
    double lastActiveAt = 0;   // seconds on the module's clock, when last seen playing
};

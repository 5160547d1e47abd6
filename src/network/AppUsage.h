#pragma once
// One line of the network popover's application list, identified by id.

#include <QIcon>
#include <QString>

#include <cstdint>

struct AppUsage {
    std::int64_t id = 0; // process id
    QString name;        // the application's name, else the process name the reader printed
    QIcon icon;          // null for processes that are not known applications
    double down = 0;     // bytes per second received
    double up = 0;       // bytes per second sent
};

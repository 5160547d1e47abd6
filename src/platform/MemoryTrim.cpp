#include "platform/MemoryTrim.h"

#include <QTimer>

#include <malloc.h>

namespace MemoryTrim {

namespace {
int done = 0;
} // namespace

void limitArenas()
{
    mallopt(M_ARENA_MAX, 2);
    // Large blocks (window backing stores, popover images) always get mappings
    // of their own, which go back to the system when freed; left to itself the
    // allocator raises this bound after the first such free and serves later
    // ones from the heap, where they leave holes.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void soon()
{
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setInterval(500);
        QObject::connect(t, &QTimer::timeout, [] {
            malloc_trim(0);
            ++done;
        });
        return t;
    }();
    if (!timer->isActive())
        timer->start();
}

int trims() { return done; }

} // namespace MemoryTrim

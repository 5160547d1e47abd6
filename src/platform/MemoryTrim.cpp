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

#include "platform/KeyringThread.h"

#include <QThreadPool>

void KeyringThread::post(std::function<void()> task)
{
    // One thread keeps the order. Never deleted: a call stuck in a frozen
    // keyring must not hold up the application's exit.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    pool->start(std::move(task));
}

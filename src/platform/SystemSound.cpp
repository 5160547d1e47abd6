#include "platform/SystemSound.h"

#include <QThreadPool>

#include <canberra.h>

#include <mutex>

namespace {

// One context for the life of the process: it keeps its sound-server
// connection and sample cache between sounds.
ca_context* context()
{
    static ca_context* shared = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "ZorVat", CA_PROP_APPLICATION_ID, "org.zorvat.ZorVat",
                                nullptr);
        return c;
    }();
    return shared;
}

std::mutex& playLock()
{
    static std::mutex m;
    return m;
}

} // namespace

namespace SystemSound {

bool playNow(const QString& eventId)
{
    std::lock_guard<std::mutex> g(playLock());
    ca_context* c = context();
    if (!c)
        return false;
    const QByteArray id = eventId.toUtf8();
    return ca_context_play(c, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile",
                           nullptr)
        == CA_SUCCESS;
}

void play(const QString& eventId)
{
    // Opening the sound-server connection may take a while: never on the caller's thread.
    QThreadPool::globalInstance()->start([eventId] { playNow(eventId); });
}

} // namespace SystemSound

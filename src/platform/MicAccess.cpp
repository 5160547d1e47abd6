/*
 * Supplies the microphone permission through one process-wide access object: the one a test
 * installed, otherwise a PulseMicAccess over the shared PulseContext. That context's connection
 * state becomes the permission status, and both requests and status probes start its asynchronous
 * connection.
 */
#include "platform/MicAccess.h"

#include "platform/PulseContext.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <utility>

namespace {
std::atomic<MicAccess*> installed{nullptr};
}

MicAccess& MicAccess::current()
{
    // An installed object wins; the static default is built only at the first call made without
    // one.
    if (MicAccess* a = installed.load())
        return *a;
    static PulseMicAccess system(PulseContext::shared());
    return system;
}

void MicAccess::setCurrent(MicAccess* access)
{
    installed = access;
}

PulseMicAccess::PulseMicAccess(std::shared_ptr<PulseContext> ctx)
    : ctx_(std::move(ctx))
{
}

MicAccess::Status PulseMicAccess::authorizationStatus()
{
    switch (ctx_->state()) {
    case PulseContext::State::ready:
        return Status::authorized;
    case PulseContext::State::failed:
        // A failed connection reads as denied only when the server refused this client.
        return ctx_->refused() ? Status::denied : Status::notDetermined;
    default:
        return Status::notDetermined;
    }
}

void PulseMicAccess::requestAccess(std::function<void(bool)> answer)
{
    ctx_->connectAsync(std::move(answer));
}

void PulseMicAccess::findStatus(std::function<void()> settled)
{
    const PulseContext::State state = ctx_->state();
    // A failed connection stays not determined until the user asks again.
    if (state == PulseContext::State::ready || state == PulseContext::State::failed || finding_.exchange(true))
        return;
    ctx_->connectAsync([settled = std::move(settled)](bool) { settled(); });
}

void PulseMicAccess::openSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    // Nothing is launched when pavucontrol is not found on the executable search path.
    if (program.isEmpty())
        return;
    QProcess::startDetached(program, {QStringLiteral("--tab=4")});
}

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
        return ctx_->refused() ? Status::denied : Status::notDetermined;
    default:
        return Status::notDetermined;
    }
}

void PulseMicAccess::requestAccess(std::function<void(bool)> answer)
{
    ctx_->connectAsync(std::move(answer));
}

void PulseMicAccess::openSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (program.isEmpty())
        return;
    QProcess::startDetached(program, {QStringLiteral("--tab=4")});
}

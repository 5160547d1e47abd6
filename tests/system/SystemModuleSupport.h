#pragma once
// Shared set-up of the processor and memory module tests: private defaults,
// a fake top-process sampler, a fake clock and a recording system-monitor opener.

#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "system/ProcessSampler.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace systest {

struct FakeSampler {
    struct Call {
        ProcMetric metric;
        int limit;
        ProcessSampler::Completion completion;
    };
    std::vector<Call> calls;
    std::function<void(ProcMetric, int, ProcessSampler::Completion)> function()
    {
        return [this](ProcMetric m, int limit, ProcessSampler::Completion c) { calls.push_back({m, limit, std::move(c)}); };
    }
    // Completes the latest call with the list.
    void complete(std::vector<ProcStat> list = {})
    {
        calls.back().completion(std::move(list));
    }
};

struct FakeClock {
    double now = 1000.0;
    std::function<double()> function()
    {
        return [this] { return now; };
    }
};

inline std::vector<ProcStat> apps(const std::vector<double>& values)
{
    std::vector<ProcStat> out;
    std::int64_t pid = 100;
    for (double v : values)
        out.push_back({pid++, QStringLiteral("proc%1").arg(pid), QIcon(), v});
    return out;
}

// A private XDG home, the standard defaults and global settings reloaded from it.
class ModuleEnv {
public:
    ModuleEnv()
    {
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        defaults = std::make_unique<UserDefaults>(home.root() + QStringLiteral("/module.plist"));
    }
    ~ModuleEnv()
    {
        GlobalSettings::resetSharedForTesting();
        UserDefaults::resetStandardForTesting();
    }
    zvtest::ScopedXdgHome home;
    std::unique_ptr<UserDefaults> defaults;
    FakeSampler sampler;
    FakeClock clock;
    std::vector<int> openedTabs;
};

} // namespace systest

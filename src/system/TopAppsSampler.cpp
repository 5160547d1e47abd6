/*
 * Throttles top-process fetches. sample starts one only when none is in flight and, unless forced,
 * the cadence has passed since the last start, then passes the list to deliver if owner still
 * exists.
 */
#include "system/TopAppsSampler.h"

#include <chrono>
#include <utility>

TopAppsSampler::TopAppsSampler(ProcMetric metric, Fetch fetch, std::function<double()> now, double cadence)
    : metric_(metric)
    , fetch_(fetch ? std::move(fetch) : Fetch(ProcessSampler::top))
    , now_(now ? std::move(now) : std::function<double()>(monotonicSeconds))
    , cadence_(cadence)
{
}

double TopAppsSampler::monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TopAppsSampler::sample(bool force, int count, QObject* owner, std::function<void(std::vector<ProcStat>)> deliver)
{
    if (inFlight_)
        return;
    const double now = now_();
    // The cadence is measured from the start of the last fetch: with cadence 2 and lastAt_ 10.0, a
    // call at 11.5 returns unless forced, while one at 12.0 fetches.
    if (!force && lastAt_ && now - *lastAt_ < cadence_)
        return;
    inFlight_ = true;
    lastAt_ = now;
    // The sampler lives inside its owner: gone together.
    QPointer<QObject> guard(owner);
    fetch_(metric_, count, [this, guard, deliver = std::move(deliver)](std::vector<ProcStat> list) {
        if (!guard)
            return;
        deliver(std::move(list));
        // inFlight_ clears only after deliver returns, so a sample call made from inside deliver
        // is dropped.
        inFlight_ = false;
    });
}

// The meters run on every timer tick and their appends on the capture thread:
// once warm, neither may allocate.

#include "audio_modules/LoudnessMeter.h"
#include "audio_modules/PitchDetector.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// The replacements below pair malloc with free; GCC cannot see that once it
// inlines them into the standard allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct CountAllocations {
    CountAllocations() { allocations = 0, counting = true; }
    ~CountAllocations() { counting = false; }
    long count() const { return allocations; }
};

TEST(Allocation, WarmUpdatesAndAppendsAllocateNothing)
{
    const std::vector<std::vector<float>> block = {signals::noise(0.1, 480, 1), signals::noise(0.1, 480, 2)};
    LoudnessMeter meter;
    for (int i = 0; i < 900; ++i) // 9 s: the rings have wrapped several times
        meter.append(block);
    meter.loudness();
    meter.spl(100.0);

    PitchDetector pitch;
    const std::vector<float> tone = signals::sine(440.0, 0.3, 48000.0, 512);
    for (int i = 0; i < 40; ++i)
        pitch.append(tone);
    ASSERT_TRUE(pitch.pitch());

    CountAllocations counter;
    for (int tick = 0; tick < 50; ++tick) {
        for (int i = 0; i < 10; ++i)
            meter.append(block);
        pitch.append(tone);
        meter.loudness();
        meter.spl(100.0);
        pitch.pitch();
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

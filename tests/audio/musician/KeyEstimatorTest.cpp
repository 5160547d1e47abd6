#include "audio/musician/KeyEstimator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>

namespace {

std::vector<double> chromaOf(std::initializer_list<int> bins)
{
    std::vector<double> c(12, 0.0);
    for (int b : bins)
        c[static_cast<std::size_t>(b)] = 1.0;
    return c;
}

// Feeds the same chroma until a key appears; returns it and how many updates it took.
std::optional<KeyEstimator::Result> settle(KeyEstimator& k, const std::vector<double>& chroma, int* updates = nullptr)
{
    for (int i = 1; i <= 100; ++i) {
        if (auto r = k.update(chroma)) {
            if (updates)
                *updates = i;
            return r;
        }
    }
    return std::nullopt;
}

TEST(KeyEstimator, MajorTriadGivesItsKeyWithTheProfileCorrelations)
{
    const struct {
        std::initializer_list<int> bins;
        const char* name;
        double confidence;
    } cases[] = {
        // C-E-G: best 0.8338 (C major), runner-up 0.7602 (E minor).
        {{0, 4, 7}, "C major", 0.2206},
        // A-C-E: A minor 0.8886 against C major 0.6007.
        {{9, 0, 4}, "A minor", 0.8636},
        // F#-A#-C#: the C-major result transposed by six.
        {{6, 10, 1}, "F\xE2\x99\xAF major", 0.2206},
        // A single pitch class: C major only just ahead of C minor.
        {{0}, "C major", 0.00084},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEstimator k;
        const auto r = settle(k, chromaOf(c.bins));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, c.name);
        EXPECT_NEAR(r->confidence, c.confidence, 1e-4);
    }
}

TEST(KeyEstimator, EnergyGateAndSmoothing)
{
    // One pitch class sums to 1: energy first exceeds 0.5 on the seventh update.
    KeyEstimator k;
    int updates = 0;
    ASSERT_TRUE(settle(k, chromaOf({0}), &updates));
    EXPECT_EQ(updates, 7);
    EXPECT_NEAR(k.energy, 1.0 - std::pow(0.9, 7), 1e-12);
    EXPECT_NEAR(k.avg[0], 1.0 - std::pow(0.9, 7), 1e-12);
    EXPECT_EQ(k.avg[1], 0.0);

    // In silence the energy decays by 0.9 a tick and the key falls silent at 0.5;
    // the smoothed shape is kept.
    const std::vector<double> silence(12, 0.0);
    int silentTicks = 0;
    while (k.update(silence))
        ++silentTicks;
    const double e7 = 1.0 - std::pow(0.9, 7);
    int expected = 0;
    for (double e = e7 * 0.9; e > 0.5; e *= 0.9)
        ++expected;
    EXPECT_EQ(silentTicks, expected);
    EXPECT_LE(k.energy, 0.5);
    EXPECT_GT(k.avg[0], 0.0);

    // A triad sums to 3 and passes the gate on the second update.
    KeyEstimator triad;
    ASSERT_TRUE(settle(triad, chromaOf({0, 4, 7}), &updates));
    EXPECT_EQ(updates, 2);

    // The smoothing follows a change of key over a few ticks, not at once.
    int toA = 0;
    std::optional<KeyEstimator::Result> r;
    do {
        r = triad.update(chromaOf({9, 0, 4}));
        ++toA;
    } while (r && r->name != "A minor" && toA < 100);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "A minor");
    EXPECT_GT(toA, 1);

    // The analyser's twelve values may come as a fixed array too.
    const std::array<double, 12> fixed = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    r = triad.update(fixed);
    ASSERT_TRUE(r);

    // reset() is what the owner does at a capture start.
    triad.reset();
    EXPECT_EQ(triad.energy, 0.0);
    for (double v : triad.avg)
        EXPECT_EQ(v, 0.0);
}

TEST(KeyEstimator, WrongLengthIsIgnored)
{
    KeyEstimator k;
    k.update(chromaOf({0, 4, 7}));
    const auto avg = k.avg;
    const double energy = k.energy;
    for (std::size_t n : {0u, 11u, 13u}) {
        EXPECT_FALSE(k.update(std::vector<double>(n, 1.0)));
        EXPECT_EQ(k.avg, avg);
        EXPECT_EQ(k.energy, energy);
    }
}

TEST(KeyEstimator, SilenceAndFlatChromaGiveNothing)
{
    KeyEstimator silent;
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(silent.update(std::vector<double>(12, 0.0)));
    EXPECT_EQ(silent.energy, 0.0);

    // Plenty of energy, but every correlation is 0, whatever level the
    // smoothing has reached (twelve equal values rarely average to themselves).
    for (double level : {1.0, 0.1, 0.3, 0.7}) {
        KeyEstimator flat;
        for (int i = 0; i < 200; ++i)
            ASSERT_FALSE(flat.update(std::vector<double>(12, level))) << level << " tick " << i;
        EXPECT_GT(flat.energy, 0.5);
    }
}

TEST(KeyEstimator, TiesGoToTheEarlierCandidate)
{
    // Chroma periodic in six semitones correlates equally with keys six apart;
    // the same for four-semitone and three-semitone periods.
    const struct {
        std::initializer_list<int> bins;
        const char* name;
    } cases[] = {
        {{0, 6}, "C major"},                    // ties F# major
        {{1, 7}, "C\xE2\x99\xAF major"},        // ties G major
        {{0, 4, 8}, "C major"},                 // ties E major and G# major
        {{1, 5, 9}, "C\xE2\x99\xAF major"},     // ties F major and A major
        {{0, 3, 6, 9}, "C minor"},              // ties D#, F# and A minor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEstimator k;
        const auto r = settle(k, chromaOf(c.bins));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->confidence, 0.0); // the runner-up is the tied key
    }
}

TEST(KeyEstimator, ConfidenceIsClampedToOne)
{
    // The C major profile itself: r = 1 against A minor's 0.650, so
    // (1 - 0.650) x 3 = 1.05 is limited to 1.
    std::vector<double> profile(KeyEstimator::majorProfile.begin(), KeyEstimator::majorProfile.end());
    for (double& v : profile)
        v /= 6.35;
    KeyEstimator k;
    const auto r = settle(k, profile);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "C major");
    EXPECT_EQ(r->confidence, 1.0);
}

} // namespace

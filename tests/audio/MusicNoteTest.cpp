/*
 * Checks that MusicNote::resolve maps a frequency to its nearest equal-tempered note: MIDI number,
 * name, pitch class, deviation in cents and the note's exact frequency. It also checks the
 * spelling of the twelve names, rounding at the half-way points and rejection of unusable input.
 */
#include "audio/MusicNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One expected resolution; targetHz is 440·2^((midi−69)/12).
struct NoteCase {
    double hz;
    int midi;
    const char* name;
    int pitchClass;
    double cents;
    double targetHz;
};

TEST(MusicNote, ResolvesNearestEqualTemperedNote)
{
    // Worked rows: 50 Hz is nearest G1 (48.9994 Hz), and 1200·log2(50/48.9994) ≈ +34.99 cents. 60
    // Hz falls to B1 (61.7354 Hz) at about −49.36 cents. Below MIDI 0 the octave is
    // floor(midi/12)−1, so −1 gives B-2 and −13 gives B-3.
    const NoteCase cases[] = {
        {440.0, 69, "A4", 9, 0.0, 440.0},
        {261.63, 60, "C4", 0, 0.0263, 261.6255653},
        {27.5, 21, "A0", 9, 0.0, 27.5},
        {4186.01, 108, "C8", 0, 0.0, 4186.009045},
        {50.0, 31, "G1", 7, 34.99, 48.9994295},
        {60.0, 35, "B1", 11, -49.363, 61.7354127},
        {246.94, 59, "B3", 11, 0.0, 246.9416506},
        {8.1758, 0, "C-1", 0, 0.0, 8.1757989},
        {7.7169, -1, "B-2", 11, 0.0, 7.7169265},
        {4.0879, -12, "C-2", 0, 0.0, 4.0878995},
        {3.8585, -13, "B-3", 11, 0.0, 3.8584633},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.hz);
        const auto r = MusicNote::resolve(c.hz);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->midi, c.midi);
        EXPECT_EQ(r->name, c.name);
        EXPECT_EQ(r->pitchClass, c.pitchClass);
        // Cents are matched within 0.05, and the target frequency within one part per million.
        EXPECT_NEAR(r->cents, c.cents, 0.05);
        EXPECT_NEAR(r->targetHz, c.targetHz, c.targetHz * 1e-6);
    }
}

TEST(MusicNote, SharpsUseTheMusicSharpSign)
{
    // Natural notes are plain letters, and each sharp uses a sign other than an ASCII '#', which
    // the second check rules out.
    const char* expected[] = {"C", "C\xE2\x99\xAF", "D", "D\xE2\x99\xAF", "E", "F",
                              "F\xE2\x99\xAF", "G", "G\xE2\x99\xAF", "A", "A\xE2\x99\xAF", "B"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(MusicNote::names[static_cast<std::size_t>(i)], expected[i]);
        EXPECT_EQ(MusicNote::names[static_cast<std::size_t>(i)].find('#'), std::string::npos);
    }
    // The resolved name is the pitch name followed by the octave number.
    EXPECT_EQ(MusicNote::resolve(92.5)->name, "F\xE2\x99\xAF" "2");
    EXPECT_EQ(MusicNote::resolve(466.16)->name, "A\xE2\x99\xAF" "4");
}

TEST(MusicNote, FiftyCentBoundariesRoundAwayFromZero)
{
    // Exactly 50 cents above A4, about 452.89 Hz.
    const double mid = 440.0 * std::pow(2.0, 0.5 / 12.0); // halfway between A4 and A#4
    // Nudged one part in a billion either side, the point above goes to A♯4 with cents just over
    // −50, and the point below stays A4 just under +50.
    const auto above = MusicNote::resolve(mid * (1.0 + 1e-9));
    ASSERT_TRUE(above);
    EXPECT_EQ(above->name, "A\xE2\x99\xAF" "4");
    EXPECT_GE(above->cents, -50.0);
    EXPECT_LT(above->cents, -49.99);

    const auto below = MusicNote::resolve(mid * (1.0 - 1e-9));
    ASSERT_TRUE(below);
    EXPECT_EQ(below->name, "A4");
    EXPECT_LE(below->cents, 50.0);
    EXPECT_GT(below->cents, 49.99);

    const auto hair = MusicNote::resolve(452.9);
    ASSERT_TRUE(hair);
    EXPECT_EQ(hair->midi, 70);
    EXPECT_GT(hair->cents, -50.0);
    EXPECT_LT(hair->cents, -49.5);

    // Across the whole range the deviation never leaves +-50 cents.
    for (double hz = 20.0; hz < 5000.0; hz *= 1.0007) {
        const auto r = MusicNote::resolve(hz);
        ASSERT_TRUE(r);
        ASSERT_LE(std::abs(r->cents), 50.0 + 1e-9) << hz;
    }
}

TEST(MusicNote, RejectsNonPositiveAndNonFinite)
{
    // Zero, negative zero, negative values, both infinities and NaN all give an empty optional.
    for (double hz : {0.0, -0.0, -440.0, std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(MusicNote::resolve(hz).has_value()) << hz;
}

} // namespace

#pragma once
// Nearest note of twelve-tone equal temperament (A4 = 440 Hz) for a frequency.

#include <array>
#include <optional>
#include <string>

namespace MusicNote {

// Pitch-class names from C; sharps use the music sharp sign U+266F, never '#'.
extern const std::array<std::string, 12> names;

struct Resolved {
    int midi = 0;            // A4 = 69, middle C = 60
    std::string name;        // pitch class followed by the octave, e.g. "F♯2"
    int pitchClass = 0;      // index into names, 0 = C
    double cents = 0.0;      // deviation from targetHz, within -50 ... +50
    double targetHz = 0.0;   // exact equal-tempered frequency of the note
};

// Nothing for a frequency that is not a positive finite number. Thread-safe.
std::optional<Resolved> resolve(double hz);

} // namespace MusicNote

#include "audio/MusicNote.h"

#include <cmath>

namespace MusicNote {

const std::array<std::string, 12> names = {
    "C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B",
};

std::optional<Resolved> resolve(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return std::nullopt;

    // std::round rounds halves away from zero.
    const int midi = static_cast<int>(std::round(12.0 * std::log2(hz / 440.0) + 69.0));
    int pitchClass = midi % 12;
    if (pitchClass < 0)
        pitchClass += 12;
    // Floor division: MIDI -1 is B-2, not B-1 as truncation would give.
    const int octave = (midi - pitchClass) / 12 - 1;
    const double targetHz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);

    Resolved r;
    r.midi = midi;
    r.pitchClass = pitchClass;
    r.name = names[static_cast<std::size_t>(pitchClass)] + std::to_string(octave);
    r.targetHz = targetHz;
    r.cents = 1200.0 * std::log2(hz / targetHz);
    return r;
}

} // namespace MusicNote

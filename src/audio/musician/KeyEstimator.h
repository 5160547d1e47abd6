#pragma once
// Guesses the musical key from a stream of 12-bin chroma vectors by smoothing
// them and correlating with the Krumhansl-Kessler major and minor profiles.

#include <array>
#include <optional>
#include <string>
#include <span>

class KeyEstimator {
public:
    struct Result {
        std::string name;        // e.g. "A minor", "F♯ major"
        double confidence = 0.0; // 0 ... 1: how far the best key leads the runner-up
    };

    KeyEstimator() = default;

    // One tick: chroma holds 12 values from C, largest 1, all zero in silence.
    // Any other length is ignored and changes nothing. Nothing while there is
    // too little signal or no positive correlation.
    std::optional<Result> update(std::span<const double> chroma);

    // What the owner does at every capture start.
    void reset();

    // Exponentially smoothed chroma, index 0 = C.
    std::array<double, 12> avg{};
    // Exponentially smoothed sum of the chroma vector.
    double energy = 0.0;

    static const std::array<double, 12> majorProfile;
    static const std::array<double, 12> minorProfile;
};

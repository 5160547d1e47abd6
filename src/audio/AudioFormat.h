#pragma once
// The format of captured audio and the per-channel sample arrays that the
// captures hand to their owners.

#include <vector>

// One array of samples per channel, all of one length.
using AudioChannels = std::vector<std::vector<float>>;

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool isFloat = true; // captures here always deliver 32-bit floats
};

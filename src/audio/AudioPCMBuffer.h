#pragma once
// One captured buffer as the microphone capture hands it on: its format, its
// length in frames and the samples of each channel.

#include "audio/AudioFormat.h"

#include <cstddef>

struct AudioPCMBuffer {
    AudioFormat format;
    int frameLength = 0;
    AudioChannels channelData; // one array of frameLength samples per channel; empty when not float

    // The samples of channel c, or null when there is no such float channel.
    const float* floatChannelData(int c) const
    {
        if (c < 0 || static_cast<std::size_t>(c) >= channelData.size())
            return nullptr;
        return channelData[static_cast<std::size_t>(c)].data();
    }
};

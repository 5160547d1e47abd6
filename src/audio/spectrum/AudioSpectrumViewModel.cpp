/*
 * Names a drawn row from its position and the settings; the microphone test comes first, so in
 * mono with input on the rows read "Output" then "Input".
 */
#include "audio/spectrum/AudioSpectrumViewModel.h"

#include "audio/spectrum/AudioSpectrumSettings.h"

QString AudioSpectrumViewModel::label(int index, int count, const AudioSpectrumSettings& settings)
{
    if (settings.inputEnabled() && index == count - 1)
        return QStringLiteral("Input");
    if (settings.channelMode() == ChannelMode::mono)
        return QStringLiteral("Output");
    return index == 0 ? QStringLiteral("Left") : QStringLiteral("Right");
}

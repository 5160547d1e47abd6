#pragma once
// What the audio spectrum popover draws besides the capture state of every
// audio module: the live rows and their peaks, the waterfall histories, the
// microphone row's permission and the applications playing audio. Written by
// the module on the main thread; the frame and histories emit changed() on
// every assignment, the rest when they change.

#include "audio/AudioViewModel.h"
#include "audio/spectrum/AudioAppRow.h"

#include <QString>

#include <vector>

class AudioSpectrumSettings;

class AudioSpectrumViewModel : public AudioViewModel {
    Q_OBJECT
public:
    using Rows = std::vector<std::vector<double>>;
    using Histories = std::vector<std::vector<std::vector<double>>>;

    using AudioViewModel::AudioViewModel;

    // Rows in drawing order: the output rows, then the microphone row.
    const Rows& channels() const { return channels_; }
    const Rows& peaks() const { return peaks_; }
    // Per row, at most 220 spectra of 28 bands, oldest first.
    const Histories& spectro() const { return spectro_; }
    bool inputNeedsMic() const { return inputNeedsMic_; }
    const std::vector<AudioAppRow>& audioApps() const { return audioApps_; }
    // The sound server always lists its playing streams.
    static constexpr bool audioListAvailable = true;

    // The caption of drawn row `index` of `count`: "Input" for the last row
    // while the microphone row is on, else "Output" in mono, else "Left" for
    // the first row and "Right" for the others.
    static QString label(int index, int count, const AudioSpectrumSettings& settings);

    void setFrame(const Rows& channels, const Rows& peaks)
    {
        channels_ = channels;
        peaks_ = peaks;
        emit changed();
    }
    void setSpectro(const Histories& v) { spectro_ = v; emit changed(); }
    void setInputNeedsMic(bool v) { assign(inputNeedsMic_, v); }
    void setAudioApps(std::vector<AudioAppRow> v) { audioApps_ = std::move(v); emit changed(); }

private:
    Rows channels_;
    Rows peaks_;
    Histories spectro_;
    bool inputNeedsMic_ = false;
    std::vector<AudioAppRow> audioApps_;
};

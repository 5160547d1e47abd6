#pragma once
// What the spectrum module tests share: scripted analyses that hand out the
// band values and levels a test sets (and note what they were asked), a list
// of playing applications that notes its polls, and a module over them with
// the test's clock and settings.

#include "audio/MeasureTestSupport.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "audio/spectrum/AudioSpectrumSettings.h"

#include <atomic>
#include <memory>
#include <vector>

namespace spectrumtest {

struct ScriptedAnalysis : SpectrumAnalysis {
    std::vector<double> values; // band i reads values[i], 0 past the end
    double levelValue = 0;
    bool heard = false;
    std::int64_t fftSize = 0;
    std::vector<double> gains; // every gain asked with, in order
    std::atomic<int> appended = 0; // blocks from the capture thread

    void configure(std::int64_t n) override { fftSize = n; }
    void append(const std::vector<float>&) override { ++appended; }
    void reset() override { heard = false; }
    void setSampleRate(double) override {}
    bool hasReceivedAudio() const override { return heard; }
    double level(double gainDb) override
    {
        gains.push_back(gainDb);
        return levelValue;
    }
    void bands(int count, double gainDb, std::vector<double>& out) override
    {
        gains.push_back(gainDb);
        out.assign(size_t(std::max(count, 0)), 0.0);
        for (size_t i = 0; i < out.size() && i < values.size(); ++i)
            out[i] = values[i];
    }
};

// Notes the time of every poll; the test answers through onUpdate.
struct ScriptedPlayingApps : PlayingApps {
    std::vector<double>* polls;
    explicit ScriptedPlayingApps(std::vector<double>* p) : polls(p) {}
    void poll(double now) override { polls->push_back(now); }
};

// A module whose three analyses (left or mono, right, microphone) the test scripts.
struct ScriptedModule {
    std::vector<ScriptedAnalysis*> analyses;
    std::vector<double> appPolls;
    ScriptedPlayingApps* playingApps = nullptr; // the latest made
    std::unique_ptr<AudioSpectrumModule> module;

    ScriptedModule(AudioSpectrumSettings& settings, measuretest::Clock& clock, bool audioDebug = false,
                   std::shared_ptr<PulseContext> pulse = nullptr)
    {
        module = std::make_unique<AudioSpectrumModule>(AudioSpectrumModule::Dependencies{
            .settings = &settings,
            .pulse = std::move(pulse),
            .now = clock.function(),
            .makeAnalysis =
                [this] {
                    auto a = std::make_unique<ScriptedAnalysis>();
                    analyses.push_back(a.get());
                    return a;
                },
            .makePlayingApps =
                [this] {
                    auto a = std::make_unique<ScriptedPlayingApps>(&appPolls);
                    playingApps = a.get();
                    return a;
                },
            .audioDebug = audioDebug,
        });
    }
    AudioSpectrumModule* operator->() const { return module.get(); }
    ScriptedAnalysis& left() const { return *analyses[0]; }
    ScriptedAnalysis& right() const { return *analyses[1]; }
    ScriptedAnalysis& mic() const { return *analyses[2]; }
};

} // namespace spectrumtest

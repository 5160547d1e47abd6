#pragma once
// Labelled sound clips made at test time for the sound classifier: speech
// from espeak-ng, beeps from sox, and generated hand claps, music, whistling
// and quiet rooms. Every clip is mono float at `rate`, reproducible from its
// index, and a few seconds long: nothing large lives in the repository.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace soundclips {

inline constexpr std::array<const char*, 6> labels{"silence", "speech", "music", "whistling", "clapping", "beep"};

struct Clip {
    std::string label;
    std::vector<float> samples;
};

// Runs a program and returns its standard output as float samples (the
// program writes raw 32-bit floats); empty when it fails.
inline std::vector<float> floatsFrom(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    const QByteArray out = p.readAllStandardOutput();
    std::vector<float> samples(std::size_t(out.size()) / sizeof(float));
    std::memcpy(samples.data(), out.constData(), samples.size() * sizeof(float));
    return samples;
}

inline QStringList soxRawOut(int rate)
{
    return {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", QString::number(rate), "-"};
}

// espeak-ng speaking one of a few sentences in one of its voices, resampled by sox.
inline std::vector<float> speech(int index, int rate)
{
    static const char* sentences[] = {
        "The quick brown fox jumps over the lazy dog near the river bank.",
        "Please remember to water the plants before you leave for work today.",
        "Our meeting moved to three o'clock, so bring the quarterly numbers.",
        "She sells sea shells by the sea shore every summer morning.",
        "Turn left at the second light and the bakery is on your right.",
        "I think the weather will clear up by the end of the afternoon.",
        "Could you tell me how much this jacket costs in the blue colour?",
        "The train to the city leaves from platform four in ten minutes.",
        "Dinner is almost ready, could somebody please set the table?",
        "Scientists found a new species of frog in the rain forest last year.",
    };
    static const char* voices[] = {"en", "en-us", "en+f2", "en+m3", "en-gb-x-rp", "en+f4", "en+m7", "en-us+f3"};
    const char* text = sentences[index % std::size(sentences)];
    const char* voice = voices[(index * 3 + index / 10) % std::size(voices)];
    const int speed = 135 + (index * 17) % 60;
    const int pitch = 30 + (index * 13) % 45;
    QProcess espeak;
    espeak.start("espeak-ng", {"--stdout", "-v", voice, "-s", QString::number(speed), "-p", QString::number(pitch), text});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    const QByteArray wav = espeak.readAllStandardOutput();
    QStringList args{"-t", "wav", "-"};
    args += soxRawOut(rate);
    return floatsFrom("sox", args, wav);
}

// A sox beep pattern: one tone of a few hundred to a few thousand hertz,
// switched on and off.
inline std::vector<float> beep(int index, int rate)
{
    static const char* waves[] = {"sine", "sine", "square", "triangle"};
    const int freq = 400 + (index * 379) % 2800;
    const double on = 0.12 + 0.08 * (index % 6);
    const double off = 0.08 + 0.06 * ((index / 2) % 5);
    const int repeats = std::max(1, int(2.4 / (on + off)) - 1);
    const double gainDb = -4.0 - (index * 7) % 18;
    QStringList args{"-n"};
    args += soxRawOut(rate);
    args += {"synth", QString::number(on), waves[index % 4], QString::number(freq), "vol", QString::number(gainDb) + "dB",
             "pad", "0", QString::number(off), "repeat", QString::number(repeats)};
    return floatsFrom("sox", args);
}

// A second-order band-pass (constant skirt gain) run over x in place.
inline void bandPass(std::vector<float>& x, double centre, double q, double rate)
{
    const double w = 2.0 * std::numbers::pi * centre / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : x) {
        const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = float(y);
    }
}

inline void addNoiseFloor(std::vector<float>& x, double db, std::mt19937& gen)
{
    std::normal_distribution<double> n(0.0, std::pow(10.0, db / 20.0));
    for (float& v : x)
        v += float(n(gen));
}

inline void normalisePeak(std::vector<float>& x, double peak)
{
    float m = 0;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    if (m > 0)
        for (float& v : x)
            v *= float(peak / m);
}

// Hand claps: short band-passed noise bursts with a sharp attack, a fast
// decay and a little room, a few to several a second.
inline std::vector<float> clapping(int index, int rate)
{
    std::mt19937 gen(1000 + index);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> white(0.0, 1.0);
    const std::size_t n = std::size_t(2.5 * rate);
    std::vector<float> out(n, 0.0f);
    const double spacing = 0.16 + 0.4 * u(gen);
    const double centre = 900 + 1800 * u(gen);
    for (double t = 0.05 + 0.1 * u(gen); t < 2.4; t += spacing * (0.85 + 0.3 * u(gen))) {
        const double decay = 0.006 + 0.018 * u(gen);
        const double level = 0.4 + 0.6 * u(gen);
        std::vector<float> burst(std::size_t(0.25 * rate));
        for (std::size_t i = 0; i < burst.size(); ++i) {
            const double s = double(i) / rate;
            // Two or three quick reflections of the hands, then the room's tail.
            double env = std::exp(-s / decay) + 0.5 * (s > 0.004 ? std::exp(-(s - 0.004) / decay) : 0.0)
                         + 0.06 * std::exp(-s / 0.06);
            env *= std::min(1.0, s / 0.0008);
            burst[i] = float(level * env * white(gen));
        }
        bandPass(burst, centre, 0.9 + u(gen), rate);
        const std::size_t at = std::size_t(t * rate);
        for (std::size_t i = 0; i < burst.size() && at + i < n; ++i)
            out[at + i] += burst[i];
    }
    normalisePeak(out, 0.3 + 0.6 * u(gen));
    addNoiseFloor(out, -70, gen);
    return out;
}

// An additive note: harmonics falling off as 1/h^tilt under an attack-decay
// envelope, read from a one-cycle table.
inline void addNote(std::vector<float>& out, double at, double length, double hz, double level, int harmonics,
                    double tilt, double decay, int rate)
{
    constexpr std::size_t table = 4096;
    std::vector<float> cycle(table, 0.0f);
    for (int h = 1; h <= harmonics && hz * h < rate / 2.0; ++h) {
        const double a = 1.0 / std::pow(double(h), tilt);
        for (std::size_t i = 0; i < table; ++i)
            cycle[i] += float(a * std::sin(2.0 * std::numbers::pi * h * double(i) / table));
    }
    const std::size_t start = std::size_t(at * rate);
    const std::size_t len = std::size_t(length * rate);
    const double step = hz * table / rate;
    const double fall = std::exp(-1.0 / (decay * rate));
    double phase = 0, env = 1;
    for (std::size_t i = 0; i < len && start + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double shape = std::min(1.0, t / 0.01) * std::min(1.0, (length - t) / 0.02);
        out[start + i] += float(level * env * shape * cycle[std::size_t(phase)]);
        env *= fall;
        phase += step;
        if (phase >= table)
            phase -= table;
    }
}

// A few bars of generated music: a chord progression held as a pad, a bass
// line, a plucked melody, and drums in about half of the clips.
inline std::vector<float> music(int index, int rate)
{
    std::mt19937 gen(2000 + index);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> white(0.0, 1.0);
    const double seconds = 2.5;
    std::vector<float> out(std::size_t(seconds * rate), 0.0f);
    const double beat = 60.0 / (80 + 80 * u(gen));
    const int key = int(12 * u(gen));
    const auto hz = [key](int semitone) { return 220.0 * std::pow(2.0, (key + semitone) / 12.0); };
    static const int progression[][3] = {{0, 4, 7}, {7, 11, 14}, {9, 12, 16}, {5, 9, 12}};
    static const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
    const bool drums = index % 2 == 0;
    const double padDecay = 0.4 + 2.0 * u(gen);
    for (int bar = 0; bar * 2 * beat < seconds; ++bar) {
        const auto& chord = progression[(bar + index) % 4];
        const double at = bar * 2 * beat;
        for (int note : chord)
            addNote(out, at, 2 * beat, hz(note - 12), 0.05, 6, 1.2, padDecay, rate);
        addNote(out, at, 2 * beat, hz(chord[0] - 24), 0.12, 4, 1.5, 1.0, rate);
    }
    for (double t = 0; t < seconds; t += beat / 2) {
        if (u(gen) < 0.25)
            continue;
        addNote(out, t, beat / 2, hz(scale[int(8 * u(gen))] + 12), 0.07, 5, 1.0, 0.25, rate);
    }
    if (drums) {
        for (double t = 0; t < seconds; t += beat / 2) {
            const std::size_t at = std::size_t(t * rate);
            const bool kick = std::fmod(t, 2 * beat) < 1e-6;
            for (std::size_t i = 0; i < std::size_t(0.05 * rate) && at + i < out.size(); ++i) {
                const double s = double(i) / rate;
                out[at + i] += float(0.03 * std::exp(-s / 0.012) * white(gen)); // hi-hat
                if (kick)
                    out[at + i] += float(0.25 * std::exp(-s / 0.04) * std::sin(2 * std::numbers::pi * (60 + 400 * s) * s));
            }
        }
    }
    normalisePeak(out, 0.2 + 0.6 * u(gen));
    addNoiseFloor(out, -75, gen);
    return out;
}

// Someone whistling a tune: a nearly pure tone of about 800 to 2500 Hz that
// glides from note to note with vibrato, over a little breath noise.
inline std::vector<float> whistling(int index, int rate)
{
    std::mt19937 gen(3000 + index);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> white(0.0, 1.0);
    const std::size_t n = std::size_t(2.5 * rate);
    std::vector<float> out(n, 0.0f);
    std::vector<float> breath(n, 0.0f);
    const double base = 800 + 900 * u(gen);
    const double vibRate = 4 + 3 * u(gen);
    const double vibDepth = 0.004 + 0.02 * u(gen);
    double phase = 0, current = base, target = base, wander = 0;
    double noteEnd = 0, amp = 0;
    bool gap = false;
    const double glide = 1.0 - std::exp(-1.0 / (0.03 * rate));
    const double swell = 1.0 - std::exp(-1.0 / (0.02 * rate));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        if (t >= noteEnd) {
            gap = !gap && u(gen) < 0.2;
            noteEnd = t + (gap ? 0.05 + 0.08 * u(gen) : 0.15 + 0.45 * u(gen));
            target = base * std::pow(2.0, int(12 * u(gen)) / 12.0);
        }
        current += (target - current) * glide;
        wander += 0.00002 * white(gen);
        wander *= 0.9995;
        const double f = current * (1.0 + vibDepth * std::sin(2 * std::numbers::pi * vibRate * t) + wander);
        amp += ((gap ? 0.0 : 1.0) - amp) * swell;
        phase += 2 * std::numbers::pi * f / rate;
        out[i] = float(amp * (std::sin(phase) + 0.05 * std::sin(2 * phase)));
        breath[i] = float(amp * white(gen));
    }
    bandPass(breath, base * 1.3, 0.7, rate);
    const double breathLevel = 0.03 + 0.08 * u(gen);
    for (std::size_t i = 0; i < n; ++i)
        out[i] += float(breathLevel * breath[i]);
    normalisePeak(out, 0.1 + 0.6 * u(gen));
    addNoiseFloor(out, -70, gen);
    return out;
}

// A quiet room: a faint noise floor, sometimes with a little mains hum,
// sometimes digital silence.
inline std::vector<float> silence(int index, int rate)
{
    std::mt19937 gen(4000 + index);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<float> out(std::size_t(2.0 * rate), 0.0f);
    if (index % 8 == 0)
        return out;
    addNoiseFloor(out, -85 + 25 * u(gen), gen);
    if (index % 3 == 0)
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += float(0.0008 * std::sin(2 * std::numbers::pi * 50.0 * double(i) / rate));
    return out;
}

inline std::vector<float> make(const std::string& label, int index, int rate)
{
    if (label == "speech")
        return speech(index, rate);
    if (label == "beep")
        return beep(index, rate);
    if (label == "clapping")
        return clapping(index, rate);
    if (label == "music")
        return music(index, rate);
    if (label == "whistling")
        return whistling(index, rate);
    return silence(index, rate);
}

} // namespace soundclips

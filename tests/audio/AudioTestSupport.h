#pragma once
// Helpers for the audio tests: test signals, their measurement, and playing
// them into the private sound server through pacat.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/Dsp.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audiotest {

inline std::vector<float> sine(double hz, double amplitude, double rate, std::size_t frames, int channels = 1,
                               double phase = 0)
{
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const float s = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * f / rate + phase));
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = s;
    }
    return out;
}

inline double rms(const float* x, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

inline double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Frequency from upward zero crossings, interpolated between samples.
inline std::optional<double> zeroCrossingHz(const std::vector<float>& x, double rate)
{
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (i - 1) + double(-x[i - 1]) / (double(x[i]) - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 3)
        return std::nullopt;
    return (count - 1) * rate / (last - first);
}

// Where one tone sounds unbroken in a capture: runs of at least minCycles
// whole cycles, upward zero crossing to upward zero crossing, each cycle
// lasting within `spread` of the one before. A gap of silence (a player
// slowed until the server ran dry), samples the capture lost, a change of
// frequency and noise all fall between runs. The server drops what a slowed
// player was late with, so the phase jumps across a gap: runs are measured
// apart, never joined.
struct ToneRun {
    std::size_t from = 0, to = 0; // x[from, to) holds the run's whole cycles
    std::size_t cycles = 0;
    double span = 0; // crossing to crossing, in samples
    double hz(double rate) const { return double(cycles) * rate / span; }
};

inline std::vector<ToneRun> toneRuns(const std::vector<float>& x, std::size_t minCycles = 6, double spread = 0.02)
{
    std::vector<double> at; // upward crossings, interpolated between samples
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            at.push_back(double(i - 1) + double(-x[i - 1]) / (double(x[i]) - x[i - 1]));
    std::vector<ToneRun> runs;
    const auto close = [&](std::size_t first, std::size_t last) {
        if (last - first >= minCycles)
            runs.push_back({std::size_t(std::ceil(at[first])), std::size_t(std::ceil(at[last])), last - first,
                            at[last] - at[first]});
    };
    std::size_t first = 0;
    for (std::size_t k = 2; k < at.size(); ++k) {
        const double before = at[k - 1] - at[k - 2], cycle = at[k] - at[k - 1];
        if (std::fabs(cycle - before) > spread * before) {
            close(first, k - 1);
            first = k - 1;
        }
    }
    if (!at.empty())
        close(first, at.size() - 1);
    return runs;
}

// A tone measured over runs of it: its frequency from all their cycles, how
// long they last together, and their samples, for its level.
struct Tone {
    double hz = 0;
    double seconds = 0;
    std::vector<float> samples;
};

inline Tone measureTone(const std::vector<float>& x, std::span<const ToneRun> runs, double rate)
{
    Tone tone;
    double cycles = 0, span = 0;
    for (const ToneRun& r : runs) {
        cycles += double(r.cycles);
        span += r.span;
        tone.samples.insert(tone.samples.end(), x.begin() + std::ptrdiff_t(r.from), x.begin() + std::ptrdiff_t(r.to));
    }
    tone.hz = span > 0 ? cycles * rate / span : 0;
    tone.seconds = span / rate;
    return tone;
}

// The tone a capture holds, over every unbroken run of it.
inline Tone steadyTone(const std::vector<float>& x, double rate, std::size_t minCycles = 6)
{
    return measureTone(x, toneRuns(x, minCycles), rate);
}

// The longest run of samples whose magnitude reaches threshold somewhere in
// every block of `block` samples: the part of a capture where a signal played.
inline std::vector<float> activePart(const std::vector<float>& x, float threshold, std::size_t block = 256)
{
    std::size_t bestStart = 0, bestLen = 0, start = 0, len = 0;
    for (std::size_t b = 0; b + block <= x.size(); b += block) {
        float peak = 0;
        for (std::size_t i = b; i < b + block; ++i)
            peak = std::max(peak, std::fabs(x[i]));
        if (peak >= threshold) {
            if (len == 0)
                start = b;
            len += block;
            if (len > bestLen) {
                bestLen = len;
                bestStart = start;
            }
        } else {
            len = 0;
        }
    }
    return std::vector<float>(x.begin() + bestStart, x.begin() + bestStart + bestLen);
}

// Plays interleaved float samples to a sink of the test server and waits for the end.
inline bool playToSink(const QString& sink, const std::vector<float>& interleaved, int rate, int channels)
{
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--format=float32le"),
                 QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=50")});
    if (!pacat.waitForStarted(5000))
        return false;
    pacat.write(reinterpret_cast<const char*>(interleaved.data()), qint64(interleaved.size() * sizeof(float)));
    pacat.closeWriteChannel();
    const double seconds = double(interleaved.size()) / channels / rate;
    return pacat.waitForFinished(int(seconds * 1000) + 10000) && pacat.exitCode() == 0;
}

// Starts playing in the background; the caller waits for the process.
inline void startPlaying(QProcess& pacat, const QString& sink, const std::vector<float>& interleaved, int rate,
                         int channels)
{
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--format=float32le"),
                 QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=50")});
    pacat.waitForStarted(5000);
    pacat.write(reinterpret_cast<const char*>(interleaved.data()), qint64(interleaved.size() * sizeof(float)));
    pacat.closeWriteChannel();
}

inline QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The rate a sink or source reports in `pactl list short sinks|sources`.
inline int deviceRate(const QString& kind, const QString& name)
{
    const auto lines = pactl({QStringLiteral("list"), QStringLiteral("short"), kind}).split('\n');
    for (const QString& line : lines) {
        const auto cols = line.split('\t');
        if (cols.size() >= 4 && cols[1] == name) {
            for (const QString& part : cols[3].split(' '))
                if (part.endsWith(QLatin1String("Hz")))
                    return part.chopped(2).toInt();
        }
    }
    return 0;
}

inline int lineCount(const QString& text)
{
    int n = 0;
    for (const QString& l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            ++n;
    return n;
}

// How many streams of a kind ("source-outputs", "sink-inputs") this process has on the server.
inline int ourStreams(const char* kind)
{
    const QString mine = QStringLiteral("application.process.id = \"%1\"").arg(::getpid());
    return int(pactl({QStringLiteral("list"), QString::fromLatin1(kind)}).count(mine));
}

inline QString envString(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return QString::fromLocal8Bit(v && *v ? v : fallback);
}

// A thread-safe collector for capture callbacks.
struct Collector {
    std::mutex m;
    std::vector<std::vector<float>> channels;
    std::vector<std::size_t> bufferFrames;
    int calls = 0;
    bool unequal = false;
    bool onMainThread = false;

    void add(const std::vector<std::vector<float>>& chs, bool mainThread)
    {
        std::lock_guard<std::mutex> g(m);
        ++calls;
        onMainThread = onMainThread || mainThread;
        if (channels.size() < chs.size())
            channels.resize(chs.size());
        if (!chs.empty())
            bufferFrames.push_back(chs[0].size());
        for (std::size_t c = 0; c < chs.size(); ++c) {
            if (chs[c].size() != chs[0].size())
                unequal = true;
            channels[c].insert(channels[c].end(), chs[c].begin(), chs[c].end());
        }
    }
    std::vector<float> channel(std::size_t c)
    {
        std::lock_guard<std::mutex> g(m);
        return c < channels.size() ? channels[c] : std::vector<float>{};
    }
    int callCount()
    {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
};

// No server listens here: for the paths where the server cannot be reached.
inline const char* unreachableServer()
{
    return "unix:/nonexistent/zorvat-test/native";
}

// A sound server that takes connections and never says a word: a client that
// waits for its answer waits until its own deadline.
class SilentServer {
public:
    SilentServer()
    {
        const QByteArray path = QFile::encodeName(dir_.path() + QStringLiteral("/native"));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0)
            address_ = "unix:" + path.toStdString();
    }
    ~SilentServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    // Empty when the socket could not be made.
    const std::string& address() const { return address_; }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    std::string address_;
};

// Power density in each octave from `from` Hz, doubling while the octave's
// start is at most `to`, in dB: the mean Hann-windowed power over `blocks`
// consecutive blocks of 2^log2n samples of x at rate.
inline std::vector<double> octaveLevels(const float* x, std::size_t blocks, unsigned log2n, double rate, double from,
                                        double to)
{
    const std::size_t n = std::size_t(1) << log2n;
    Dsp::RealFFT fft(log2n);
    const auto w = Dsp::hannNormalized(n);
    std::vector<double> avg(n / 2, 0.0);
    std::vector<float> block(n), power(n / 2);
    for (std::size_t b = 0; b < blocks; ++b) {
        Dsp::multiply(x + b * n, w.data(), block.data(), n);
        fft.power(block.data(), power.data());
        for (std::size_t k = 0; k < n / 2; ++k)
            avg[k] += power[k];
    }
    const double binHz = rate / double(n);
    std::vector<double> levels;
    for (double lo = from; lo <= to; lo *= 2) {
        double sum = 0;
        int count = 0;
        for (std::size_t k = std::size_t(lo / binHz); k < std::size_t(2 * lo / binHz); ++k, ++count)
            sum += avg[k];
        levels.push_back(10 * std::log10(sum / count));
    }
    return levels;
}

// The least-squares slope of values over their index.
inline double slopePerStep(const std::vector<double>& values)
{
    const double m = double(values.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        sx += double(i);
        sy += values[i];
        sxx += double(i) * double(i);
        sxy += double(i) * values[i];
    }
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

} // namespace audiotest

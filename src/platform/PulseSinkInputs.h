#pragma once
// The streams playing into the sound server's outputs (its sink inputs), kept
// current from the server's sink-input events rather than asked for again
// and again. It runs its own client connection on the shared connection's
// loop thread, so its subscription does not replace the shared one's; a
// server that went away is joined again by the next start().

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
class PulseContext;

class PulseSinkInputs {
public:
    struct Stream {
        std::int64_t pid = 0; // application.process.id
        QString name{};       // application.name, may be empty
        QString iconName{};   // application.icon_name, may be empty
        QString binary{};     // application.process.binary, may be empty
        bool corked = false;  // paused, so not playing
    };

    // loop: the connection whose loop thread serves this one (null: the
    // process's shared one); server: a libpulse server string, empty for the
    // usual lookup.
    explicit PulseSinkInputs(std::shared_ptr<PulseContext> loop = nullptr, std::string server = {});
    ~PulseSinkInputs();
    PulseSinkInputs(const PulseSinkInputs&) = delete;
    PulseSinkInputs& operator=(const PulseSinkInputs&) = delete;

    // Connects and subscribes unless already connected or connecting; never
    // waits for the server.
    void start();
    // True once the server has listed its streams, until the connection ends.
    bool following() const;

    // The streams now listed, in the server's order. A stream whose process
    // id is missing or not a whole positive number is left out, since the id
    // is made into a /proc path.
    std::vector<Stream> streams() const;

    // A decimal process id: digits only, above 0, at most 2^31 - 1.
    static std::optional<std::int64_t> parsePid(const char* text);

private:
    struct Callbacks;
    void connectLocked();
    void dropLocked();

    std::shared_ptr<PulseContext> loop_;
    std::string server_;
    pa_context* context_ = nullptr; // guarded by the loop lock
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Stream> streams_; // by sink-input index; guarded by mutex_
    bool listed_ = false;                     // guarded by mutex_
};

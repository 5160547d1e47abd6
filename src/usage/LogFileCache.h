#pragma once
// A local-log reader's process-wide memory of what each log file held, keyed
// by path and kept while the file's modification time and size stay the same.
// Each reader owns one; what a file's entry holds (Content) is the reader's.

#include "usage/LogScan.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

template <class Content>
class LogFileCache {
public:
    // Under the cache's lock, so whole reads never interleave: brings the entry
    // of every file in files up to date, calling parse(path, content) for a
    // file met for the first time or whose modification time or size changed
    // (content is then default-constructed or the stale one, for parse to
    // replace); drops the entry of every file not in files; then returns
    // use(contents), the entries' contents in files' order, valid during use only.
    template <class Parse, class Use>
    auto read(const std::vector<LogScan::LogFile>& files, Parse&& parse, Use&& use)
    {
        return readSpread(files, [&parse] { return std::ref(parse); }, std::forward<Use>(use), 1);
    }

    // The same, with the files to parse spread over up to `workers` threads
    // (this one included) when there is enough to parse; each thread parses
    // with its own parse function from makeParse().
    template <class MakeParse, class Use>
    auto readSpread(const std::vector<LogScan::LogFile>& files, MakeParse&& makeParse, Use&& use, int workers)
    {
        std::lock_guard lock(lock_);
        const std::uint64_t generation = ++generation_;
        std::vector<const Content*> contents;
        contents.reserve(files.size());
        std::vector<Stale> stale;
        for (const LogScan::LogFile& file : files) {
            auto [it, inserted] = entries_.try_emplace(file.path);
            Entry& entry = it->second;
            if (inserted || entry.mtimeNs != file.mtimeNs || entry.size != file.size)
                stale.push_back({&it->first, &entry, &file});
            entry.lastRead = generation;
            contents.push_back(&entry.content);
        }
        parseAll(stale, makeParse, workers);
        for (const Stale& s : stale) {
            s.entry->mtimeNs = s.file->mtimeNs;
            s.entry->size = s.file->size;
        }
        parses_ += stale.size();
        // Erasing others leaves the pointers to the entries met here valid.
        std::erase_if(entries_, [generation](const auto& item) { return item.second.lastRead != generation; });
        return use(contents);
    }

    // How many files have been parsed (not served from the cache) so far.
    std::uint64_t parsedFileCount() const { return parses_.load(); }

    void clear()
    {
        std::lock_guard lock(lock_);
        entries_.clear();
    }

    std::size_t size() const
    {
        std::lock_guard lock(lock_);
        return entries_.size();
    }

private:
    struct Entry {
        std::int64_t mtimeNs = 0;
        std::int64_t size = 0;
        std::uint64_t lastRead = 0; // the read that last met the file, for pruning
        Content content;
    };
    struct Stale {
        const std::string* path;
        Entry* entry;
        const LogScan::LogFile* file;
    };

    // Below this much to parse, starting threads costs more than it saves.
    static constexpr std::int64_t spreadBytes = 8 << 20;

    template <class MakeParse>
    static void parseAll(std::vector<Stale>& stale, MakeParse& makeParse, int workers)
    {
        std::int64_t bytes = 0;
        for (const Stale& s : stale)
            bytes += s.file->size;
        const std::size_t threads =
            bytes < spreadBytes ? 1 : std::min<std::size_t>(std::max(workers, 1), stale.size());
        if (threads <= 1) {
            auto parse = makeParse();
            for (const Stale& s : stale)
                parse(*s.path, s.entry->content);
            return;
        }
        // Largest first, taken in turn, so no thread is left with one big file at the end.
        std::sort(stale.begin(), stale.end(),
                  [](const Stale& a, const Stale& b) { return a.file->size > b.file->size; });
        std::atomic<std::size_t> next{0};
        // A thread makes its parse function only once it has a file: one that
        // starts after the others took every file costs nothing more.
        auto work = [&] {
            std::optional<decltype(makeParse())> parse;
            for (std::size_t i; (i = next.fetch_add(1)) < stale.size();) {
                if (!parse)
                    parse.emplace(makeParse());
                (*parse)(*stale[i].path, stale[i].entry->content);
            }
        };
        std::vector<std::thread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers)
            t.join();
    }

    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> parses_{0};
};

// The ".jsonl" files a reader scans: sub inside the account's folder
// (configDir, "~" meaning home) or, when that is absent or empty, inside
// fallback in home. Nothing when that folder cannot be opened.
inline std::optional<std::vector<LogScan::LogFile>> findLogFiles(const std::optional<QString>& configDir,
                                                                 const QString& home, std::string_view fallback,
                                                                 std::string_view sub)
{
    std::optional<std::string> dir;
    if (configDir)
        dir = configDir->toStdString();
    return LogScan::findJsonlFiles(LogScan::scannedFolder(dir, home.toStdString(), fallback, sub));
}

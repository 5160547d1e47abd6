/*
 * Runs the recognizer through a shared State that stays alive while queued tasks or posted
 * callbacks still hold it. The capture thread takes a frame position under one lock and pushes a
 * task onto a bounded queue under another. One worker thread runs the tasks in order and fetches
 * the current analyzer only when a task runs, so stop() or a new start() also governs buffers
 * already queued. Results are posted to the application object with a queued invocation and
 * delivered only if the owner still exists. SoundLabel::friendly turns classifier identifiers into
 * spaced, capitalised words.
 */
#include "audio/soundrec/SoundRecognizer.h"

#include "audio/soundrec/SoundFeatureClassifier.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

struct SoundRecognizer::State {
    // Main thread only: the recognizer while it exists.
    SoundRecognizer* owner = nullptr;
    // The classifier and the position of the next buffer are read and
    // advanced together by the capture thread and replaced by the main thread.
    std::mutex lock;
    std::shared_ptr<SoundStreamAnalyzer> analyzer;
    std::int64_t framePos = 0;

    // The serial analysis queue.
    std::mutex queueLock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Set only by the destructor; the worker returns as soon as it sees it, even with tasks left.
    bool quitting = false;
    std::thread worker;

    void run()
    {
        pthread_setname_np(pthread_self(), "soundanalysis");
        std::unique_lock<std::mutex> g(queueLock);
        for (;;) {
            // The predicate covers spurious wakeups, and quitting is checked before any pending
            // task is taken.
            wake.wait(g, [this] { return quitting || !tasks.empty(); });
            if (quitting)
                return;
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            // The queue lock is released while the task runs, so the capture thread can keep
            // enqueueing during a long analysis.
            g.unlock();
            task();
            task = nullptr; // let go of the buffer before sleeping
            g.lock();
        }
    }
};

SoundRecognizer::SoundRecognizer(SoundAnalyzerFactory factory)
    : state_(std::make_shared<State>())
    , factory_(factory ? std::move(factory) : SoundAnalyzerFactory(&SoundFeatureClassifier::make))
{
    state_->owner = this;
    // The thread gets a raw State pointer; the destructor joins it before state_ is released, so
    // the pointer outlives the thread.
    State* s = state_.get();
    s->worker = std::thread([s] { s->run(); });
}

SoundRecognizer::~SoundRecognizer()
{
    // Cleared first so results already posted to the main thread find no owner and are dropped.
    state_->owner = nullptr;
    {
        std::lock_guard<std::mutex> g(state_->queueLock);
        state_->quitting = true;
        // Queued buffers are discarded; a task already running finishes before join returns.
        state_->tasks.clear();
    }
    state_->wake.notify_all();
    state_->worker.join();
}

bool SoundRecognizer::start(const AudioFormat& format)
{
    // Weak, so a result arriving after the State is gone does nothing.
    std::weak_ptr<State> weak = state_;
    auto observer = [weak](const SoundClassificationResult& result) {
        if (result.classifications.empty())
            return;
        // Only the first classification of a result is reported; an empty result reports nothing.
        const SoundClassification& top = result.classifications.front();
        const QString identifier = QString::fromStdString(top.identifier);
        const double confidence = top.confidence;
        // With no application object there is no event loop to post to, and the result is dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak, identifier, confidence] {
                const std::shared_ptr<State> s = weak.lock();
                if (s && s->owner && s->owner->onClassification)
                    s->owner->onClassification(identifier, confidence);
            },
            Qt::QueuedConnection);
    };
    // The factory runs outside the lock; when it returns null, the previous analyzer and frame
    // position stay untouched.
    std::shared_ptr<SoundStreamAnalyzer> made = factory_(format, std::move(observer));
    if (!made)
        return false;
    std::lock_guard<std::mutex> g(state_->lock);
    state_->analyzer = std::move(made);
    // Positions for the new analyzer start again at 0.
    state_->framePos = 0;
    return true;
}

void SoundRecognizer::stop()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->analyzer.reset();
}

bool SoundRecognizer::running() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->analyzer != nullptr;
}

void SoundRecognizer::analyze(const AudioPCMBuffer& buffer)
{
    std::int64_t pos = 0;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        if (!state_->analyzer)
            return;
        pos = state_->framePos;
        // Non-positive lengths add nothing, so the position never goes backwards; buffers of 1024
        // and 512 frames get positions 0 and 1024, and the next one gets 1536.
        state_->framePos += buffer.frameLength > 0 ? buffer.frameLength : 0;
    }
    std::weak_ptr<State> weak = state_;
    // The buffer and its position are captured by value into the task.
    auto task = [weak, buffer, pos] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        std::shared_ptr<SoundStreamAnalyzer> analyzer;
        {
            std::lock_guard<std::mutex> g(s->lock);
            // The analyzer is read when the task runs, not when it was queued, so buffers queued
            // before stop() see null and are skipped; the local shared_ptr keeps the analyzer
            // alive if stop() resets it mid-analysis.
            analyzer = s->analyzer;
        }
        if (analyzer)
            analyzer->analyze(buffer, pos);
    };
    {
        std::lock_guard<std::mutex> g(state_->queueLock);
        // A full queue drops this buffer, but framePos was already advanced above, so later
        // buffers keep their true positions.
        if (state_->tasks.size() >= maxPending)
            return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

namespace SoundLabel {

// "dog__bark-loud" gives the pieces "dog", "bark" and "loud" (the empty piece between the
// underscores is skipped) and returns "Dog Bark Loud"; an identifier made only of separators
// returns an empty string.
QString friendly(const QString& identifier)
{
    QString out;
    QString piece;
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        // The first character may be a surrogate pair; upper-casing may lengthen it.
        const qsizetype first = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        // The rest is taken from the original piece at index first, because the upper-cased prefix
        // may be longer than first characters.
        out += piece.left(first).toUpper() + piece.mid(first);
        piece.clear();
    };
    for (const QChar c : identifier) {
        if (c == QLatin1Char('_') || c == QLatin1Char('-'))
            flush();
        else
            piece += c;
    }
    flush();
    return out;
}

} // namespace SoundLabel

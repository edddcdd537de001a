#include "web/HttpExchange.h"

#include "framework/Utf8Text.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

/*  One watchdog thread for the whole process ends the requests that pass their deadline: a
    blocked read cannot watch the clock itself, since the network layer waits until its
    buffer is full and only gives up on a transfer slower than 100 bytes a second. */
class DeadlineWatch
{
public:
    static DeadlineWatch& get()
    {
        static DeadlineWatch watch;
        return watch;
    }

    void add (HttpExchange& exchange, int deadlineMs)
    {
        const auto due = Clock::now() + std::chrono::milliseconds (juce::jmax (1, deadlineMs));
        const std::lock_guard<std::mutex> guard (mutex);
        if (! worker.joinable())
            worker = std::thread ([this] { watch(); });
        deadlines[&exchange] = due;
        wake.notify_one();
    }

    /** After this returns, the watch no longer touches the exchange. */
    void remove (HttpExchange& exchange)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        deadlines.erase (&exchange);
    }

private:
    using Clock = std::chrono::steady_clock;

    ~DeadlineWatch()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            stopping = true;
            wake.notify_one();
        }
        if (worker.joinable())
            worker.join();
    }

    void watch()
    {
        std::unique_lock<std::mutex> guard (mutex);
        while (! stopping)
        {
            auto next = Clock::now() + std::chrono::hours (1);
            const auto now = Clock::now();
            for (auto it = deadlines.begin(); it != deadlines.end();)
            {
                if (it->second <= now)
                {
                    it->first->expire();  // under the watch's lock, so the exchange is still there
                    it = deadlines.erase (it);
                }
                else
                {
                    next = std::min (next, it->second);
                    ++it;
                }
            }
            wake.wait_until (guard, next);
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::map<HttpExchange*, Clock::time_point> deadlines;
    std::thread worker;
    bool stopping = false;
};

namespace
{
/** Copies the body into `sink` in pieces, never trusting the declared length for memory. */
bool copyBody (juce::WebInputStream& stream, juce::int64 maxBytes, juce::OutputStream& sink,
               const HttpExchange::Progress& progress)
{
    const auto declared = stream.getTotalLength();
    if (declared > maxBytes)
        return false;

    constexpr int chunk = 0x8000;
    juce::HeapBlock<char> buffer (chunk);
    juce::int64 received = 0;
    while (! stream.isExhausted())
    {
        if (progress)
            progress (received, declared);
        const auto n = stream.read (buffer.get(), chunk);
        if (n < 0 || stream.isError())
            return false;
        if (n == 0)
            break;
        received += n;
        if (received > maxBytes || ! sink.write (buffer.get(), (size_t) n))
            return false;
    }
    return declared < 0 || received == declared;
}
} // namespace

int HttpExchange::run (const juce::URL& url, bool usePost, int deadlineMs, juce::int64 maxBytes,
                       juce::OutputStream& sink, bool readAnyStatus, const Progress& progress)
{
    if (url.isEmpty())
        return 0;

    juce::WebInputStream stream (url, usePost);
    stream.withConnectionTimeout (stallTimeoutMs > 0 ? juce::jmin (deadlineMs, stallTimeoutMs) : deadlineMs);
    stream.withNumRedirectsToFollow (0);

    {
        const juce::ScopedLock sl (lock);
        expired = false;
        if (cancelled)
            return 0;
        current = &stream;
    }

    DeadlineWatch::get().add (*this, deadlineMs);
    int status = 0;
    bool complete = false;
    if (stream.connect (nullptr))
    {
        status = stream.getStatusCode();
        const bool wanted = readAnyStatus || (status >= 200 && status < 300);
        complete = ! wanted || copyBody (stream, maxBytes, sink, progress);
    }
    DeadlineWatch::get().remove (*this);

    const juce::ScopedLock sl (lock);
    current = nullptr;
    if (cancelled || expired || stream.isError() || ! complete)
        return 0;  // an aborted, late, oversized or broken transfer is a failed one, never a partial answer
    return status;
}

HttpResult HttpExchange::perform (const juce::URL& url, bool usePost, int deadlineMs)
{
    juce::MemoryOutputStream body;
    const auto status = run (url, usePost, deadlineMs, NetworkLimits::maxAnswerBytes, body, true, {});
    if (status == 0)
        return {};
    // Decoded as UTF-8 here, broken sequences replaced, before any string code walks it.
    return { status, Utf8Text::fromBytes (static_cast<const char*> (body.getData()), body.getDataSize()) };
}

int HttpExchange::transfer (const juce::URL& url, bool usePost, int deadlineMs, juce::int64 maxBytes,
                            juce::OutputStream& sink, const Progress& progress)
{
    const auto status = run (url, usePost, deadlineMs, maxBytes, sink, false, progress);
    return status >= 200 && status < 300 ? status : 0;
}

void HttpExchange::expire()
{
    const juce::ScopedLock sl (lock);
    expired = true;
    if (current != nullptr)
        current->cancel();
}

void HttpExchange::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

void HttpExchange::reset()
{
    const juce::ScopedLock sl (lock);
    cancelled = false;
}

bool HttpExchange::passedDeadline() const
{
    const juce::ScopedLock sl (lock);
    return expired;
}

HttpResult HttpExchange::post (const juce::URL& url, int deadlineMs)
{
    HttpExchange exchange;
    return exchange.perform (url, true, deadlineMs);
}

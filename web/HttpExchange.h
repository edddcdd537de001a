#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What any one request to the outside may cost; every call that opens an address goes
    through HttpExchange and is held to these. */
namespace NetworkLimits
{
/** An answer read into memory (JSON, error pages). */
constexpr juce::int64 maxAnswerBytes = 8 * 1024 * 1024;
/** A file downloaded into the data folders (presets, clips, pack archives). */
constexpr juce::int64 maxDownloadBytes = 1024LL * 1024 * 1024;
/** A picture downloaded for display (news, profile and pack pictures). */
constexpr juce::int64 maxPictureBytes = 16 * 1024 * 1024;
/** The whole of one download, however steadily its bytes arrive. */
constexpr int downloadDeadlineMs = 15 * 60 * 1000;
} // namespace NetworkLimits

/** The outcome of one request: the HTTP status (0 when nothing was received) and the body. */
struct HttpResult
{
    int status = 0;
    juce::String body;

    bool succeeded() const { return status >= 200 && status < 300; }
};

/*  Performs one HTTP request at a time and lets another thread abort it.

    Every request runs against an overall deadline that covers the connection, the upload and
    the whole answer: an answer that trickles in is cut off when it is due, just like one that
    never comes. Redirects are never followed (where a link points to is not where it leads),
    so a 3xx answer is just a status. An answer larger than its cap, or one that declares
    more than that, is refused before it is read, and so is a body shorter than it declared.

    cancel() closes the connection of the request in flight (the blocking call returns
    within about 20 ms, whether or not the request has a connection yet) and makes a request
    that has not started yet fail at once, until reset() is called. */
class HttpExchange
{
public:
    /** Reads the answer whole as text (at most NetworkLimits::maxAnswerBytes), whatever its
        status; `deadlineMs` is the whole exchange. A failed, refused or late transfer gives
        status 0 and no body. */
    HttpResult perform (const juce::URL& url, bool usePost, int deadlineMs);

    using Progress = std::function<void (juce::int64 received, juce::int64 declared)>;

    /** Streams a 2xx answer's body into `sink` (other answers are not read) and returns the
        status, or 0 when the transfer failed, was cancelled, passed its deadline or was over
        `maxBytes`; then `sink` may hold part of the body. */
    int transfer (const juce::URL& url, bool usePost, int deadlineMs, juce::int64 maxBytes,
                  juce::OutputStream& sink, const Progress& progress = {});

    /** Gives up sooner on a connection that cannot be made or a transfer that stalls (under
        100 bytes a second) for this long; by default the deadline itself. */
    void setStallTimeout (int ms) { stallTimeoutMs = ms; }

    void cancel();
    void reset();
    /** True when the last request was cut off at its deadline. */
    bool passedDeadline() const;

    /** A one-off form post on the caller's thread. */
    static HttpResult post (const juce::URL& url, int deadlineMs);

private:
    friend class DeadlineWatch;
    int run (const juce::URL& url, bool usePost, int deadlineMs, juce::int64 maxBytes,
             juce::OutputStream& sink, bool readAnyStatus, const Progress& progress);
    void expire();

    mutable juce::CriticalSection lock;
    juce::WebInputStream* current = nullptr;
    bool cancelled = false;
    bool expired = false;
    int stallTimeoutMs = 0;
};

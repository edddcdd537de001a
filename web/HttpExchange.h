#pragma once

#include <juce_core/juce_core.h>

/** The outcome of one request: the HTTP status (0 when nothing was received) and the body. */
struct HttpResult
{
    int status = 0;
    juce::String body;

    bool succeeded() const { return status >= 200 && status < 300; }
};

/*  Performs one HTTP request at a time and lets another thread abort it.

    cancel() closes the connection of the request in flight (the blocking call returns
    within a second) and makes a request that has not started yet fail at once, until
    reset() is called. The time-out covers the connection and any stall of the
    transfer, so a service that accepts but never answers cannot block forever. */
class HttpExchange
{
public:
    HttpResult perform (const juce::URL& url, bool usePost, int timeoutMs);

    void cancel();
    void reset();
    bool isCancelled() const;

    /** A one-off form post on the caller's thread. */
    static HttpResult post (const juce::URL& url, int timeoutMs);

private:
    mutable juce::CriticalSection lock;
    juce::WebInputStream* current = nullptr;
    bool cancelled = false;
};

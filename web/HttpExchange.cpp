#include "web/HttpExchange.h"

HttpResult HttpExchange::perform (const juce::URL& url, bool usePost, int timeoutMs)
{
    if (url.isEmpty())
        return {};

    juce::WebInputStream stream (url, usePost);
    stream.withConnectionTimeout (timeoutMs);

    {
        const juce::ScopedLock sl (lock);
        if (cancelled)
            return {};
        current = &stream;
    }

    HttpResult result;
    if (stream.connect (nullptr))
    {
        result.status = stream.getStatusCode();
        result.body = stream.readEntireStreamAsString();
    }

    const juce::ScopedLock sl (lock);
    current = nullptr;
    if (cancelled || stream.isError())
        return {};  // an aborted or broken transfer is a failed one, never a partial answer
    return result;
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

bool HttpExchange::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

HttpResult HttpExchange::post (const juce::URL& url, int timeoutMs)
{
    HttpExchange exchange;
    return exchange.perform (url, true, timeoutMs);
}

#include "web/HttpExchange.h"

#include "framework/Utf8Text.h"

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
        // Decoded as UTF-8 here, broken sequences replaced, before any string code walks it.
        juce::MemoryBlock bytes;
        stream.readIntoMemoryBlock (bytes);
        result.body = Utf8Text::fromBytes (static_cast<const char*> (bytes.getData()), bytes.getSize());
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

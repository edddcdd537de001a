#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <thread>

/** A value that other threads replace while the audio thread keeps reading it, with no lock
    and no allocation on the audio side.

    The audio thread reads through a Reader. Writers (message thread, worker threads) edit a
    copy and swap it in; the old value is deleted only once no read that began before the swap
    is still running. Writers wait for that briefly; readers never wait. */
template <typename Value>
class AudioReadable
{
public:
    AudioReadable() : owned (std::make_unique<Value>()) { live.store (owned.get()); }
    ~AudioReadable() { live.store (nullptr); }

    /** Audio thread: keeps the current value alive for the reader's scope. */
    class Reader
    {
    public:
        explicit Reader (const AudioReadable& source) noexcept : owner (source)
        {
            owner.readers.fetch_add (1);
            value = owner.live.load();
        }
        ~Reader() { owner.readers.fetch_sub (1); }

        Value* get() const noexcept { return value; }
        Value* operator->() const noexcept { return value; }
        explicit operator bool() const noexcept { return value != nullptr; }

    private:
        const AudioReadable& owner;
        Value* value = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    /** The current value, for the threads that write it. */
    const Value& current() const noexcept { return *owned; }

    /** Edits a copy of the current value and swaps it in. */
    template <typename Edit>
    void update (Edit&& edit)
    {
        const juce::ScopedLock sl (writerLock);
        auto copy = std::make_unique<Value> (*owned);
        edit (*copy);
        swapIn (std::move (copy));
    }

    void reset (Value newValue)
    {
        const juce::ScopedLock sl (writerLock);
        swapIn (std::make_unique<Value> (std::move (newValue)));
    }

private:
    void swapIn (std::unique_ptr<Value> next)
    {
        live.store (next.get());
        while (readers.load() > 0)
            std::this_thread::yield();
        owned = std::move (next);
    }

    std::unique_ptr<Value> owned;
    std::atomic<Value*> live { nullptr };
    mutable std::atomic<int> readers { 0 };
    juce::CriticalSection writerLock;

    JUCE_DECLARE_NON_COPYABLE (AudioReadable)
};

#pragma once

#include <array>
#include <atomic>
#include <cstddef>

/** Hands the newest complete copy of a value from one writing side to one reading side with no
    lock and no allocation on either side: the writer fills its back slot and publishes it; the
    reader picks up the newest published slot and keeps it until a newer one arrives.

    One writer at a time (callers serialise writers with their own lock) and one reading thread
    (the audio thread). A reader never sees a slot that is being written. */
template <typename Value>
class TripleBuffer
{
public:
    /** Writer: the slot to fill before publish(). It holds whatever was there two publishes ago. */
    Value& back() noexcept { return slots[(std::size_t) backIndex]; }

    /** Writer: makes the back slot the newest one. */
    void publish() noexcept
    {
        backIndex = middle.exchange (backIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    /** Reader: the newest published value (the first one until anything is published). */
    const Value& read() noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) != 0)
            frontIndex = middle.exchange (frontIndex, std::memory_order_acq_rel) & indexMask;
        return slots[(std::size_t) frontIndex];
    }

private:
    static constexpr int indexMask = 3, freshBit = 4;

    std::array<Value, 3> slots {};
    int backIndex = 0;
    int frontIndex = 1;
    std::atomic<int> middle { 2 };
};

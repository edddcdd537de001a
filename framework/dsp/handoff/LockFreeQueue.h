#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** Single-producer single-consumer float FIFO: one thread writes (the audio thread), one thread
    reads (a view's thread or timer). Neither side ever blocks; a full queue drops the newest
    values offered, so the reader sees a gap rather than stale data being overwritten. */
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    LockFreeQueue();

    /** Empties the queue and makes room for n values (n - 1 usable). Not while either side runs. */
    void setSize (int n);
    int getSize() const noexcept { return fifo.getTotalSize(); }

    /** Offers at most the newest size - 1 of the values; what does not fit is dropped. */
    void write (const float* source, int length) noexcept;
    /** Copies up to n of the oldest values; returns how many were copied. */
    int read (float* destination, int n) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    juce::AbstractFifo& getFifo() noexcept { return fifo; }

private:
    juce::AbstractFifo fifo { 1000 };
    std::vector<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};

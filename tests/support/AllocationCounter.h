#pragma once

#include <cstddef>

namespace testsupport
{
/** Counts heap calls made on the calling thread while an instance is alive: operator new and
    delete, and malloc, calloc, realloc, free and the aligned allocators, which the test
    executables interpose (JUCE's containers call malloc directly). Use it around code that runs
    on the audio thread, which must never allocate or free. */
/** Whether heap calls are counted at all: not under a sanitizer, whose own allocator must see
    every call (a test whose whole point is the count skips itself there). */
bool allocationsAreCounted() noexcept;

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    /** Counts only calls made while code of the loaded library whose file name contains
        `libraryName` is on the calling thread's stack (its own calls and those it makes
        through other libraries): what a plug-in's process call allocates, not its host's. */
    explicit ScopedAllocationCounter (const char* libraryName);
    ~ScopedAllocationCounter();
    std::size_t count() const;

private:
    bool wasArmed;
    std::size_t startCount;
    const void* previousBegin;
    const void* previousEnd;
};
} // namespace testsupport

#pragma once

#include <cstddef>

namespace testsupport
{
/** Counts heap calls made on the calling thread while an instance is alive: operator new and
    delete, and malloc, calloc, realloc, free and the aligned allocators, which the test
    executables interpose (JUCE's containers call malloc directly). Use it around code that runs
    on the audio thread, which must never allocate or free. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const;

private:
    bool wasArmed;
    std::size_t startCount;
};
} // namespace testsupport

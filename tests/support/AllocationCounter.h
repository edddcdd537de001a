#pragma once

#include <cstddef>

namespace testsupport
{
/** Counts heap allocations made on the calling thread while an instance is alive, through a
    replacement of the global operator new in the test executables. Use it around code that
    runs on the audio thread, which must never allocate. */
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

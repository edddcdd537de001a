#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocations = 0;

void* countedAllocation (std::size_t size)
{
    if (armed)
        ++allocations;
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (armed)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }

namespace testsupport
{
ScopedAllocationCounter::ScopedAllocationCounter() : wasArmed (armed), startCount (allocations) { armed = true; }
ScopedAllocationCounter::~ScopedAllocationCounter() { armed = wasArmed; }
std::size_t ScopedAllocationCounter::count() const { return allocations - startCount; }
} // namespace testsupport

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// Under a sanitizer its own allocator must see every call, so nothing is interposed there (the
// counter then counts nothing).
#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
#define SHARDLOOM_COUNTS_ALLOCATIONS 1
#endif

namespace
{
// Plain thread-locals of the executable (initial-exec TLS): safe inside malloc itself.
thread_local bool armed = false;
thread_local std::size_t calls = 0;
} // namespace

#if SHARDLOOM_COUNTS_ALLOCATIONS
// glibc's own allocator under its internal names: the interposed functions below count a call
// and hand it on.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
inline void countCall() noexcept
{
    if (armed)
        ++calls;
}

void* countedNew (std::size_t size)
{
    if (void* memory = malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* malloc (std::size_t size)
{
    countCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countCall();
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size)
{
    countCall();
    return __libc_realloc (memory, size);
}

void free (void* memory)
{
    if (memory != nullptr)
        countCall();
    __libc_free (memory);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countCall();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
}

void* operator new (std::size_t size) { return countedNew (size); }
void* operator new[] (std::size_t size) { return countedNew (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void operator delete (void* memory) noexcept { free (memory); }
void operator delete[] (void* memory) noexcept { free (memory); }
void operator delete (void* memory, std::size_t) noexcept { free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { free (memory); }
#endif

namespace testsupport
{
ScopedAllocationCounter::ScopedAllocationCounter() : wasArmed (armed), startCount (calls)
{
    armed = true;
#if ! defined (SHARDLOOM_COUNTS_ALLOCATIONS)
    // Nothing is counted here, so a check of the count proves nothing: the test says it skipped.
    GTEST_MESSAGE_ ("allocation counting is off under a sanitizer", ::testing::TestPartResult::kSkip);
#endif
}
ScopedAllocationCounter::~ScopedAllocationCounter() { armed = wasArmed; }
std::size_t ScopedAllocationCounter::count() const { return calls - startCount; }
} // namespace testsupport

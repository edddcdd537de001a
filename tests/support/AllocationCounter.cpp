#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <link.h>
#include <new>
#include <tuple>
#include <utility>
#include <algorithm>
#include <cstdint>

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
// With a library to watch: its loaded address range, and a guard against counting the
// stack walk's own calls.
thread_local const void* libraryBegin = nullptr;
thread_local const void* libraryEnd = nullptr;
thread_local bool walkingTheStack = false;

/** Whether code of the watched library is on this thread's stack. */
bool libraryIsOnTheStack() noexcept
{
    if (walkingTheStack)
        return false;
    walkingTheStack = true;
    void* frames[64];
    const int depth = backtrace (frames, 64);
    bool found = false;
    for (int i = 0; i < depth && ! found; ++i)
        found = frames[i] >= libraryBegin && frames[i] < libraryEnd;
    walkingTheStack = false;
    return found;
}

/** The address range a loaded library's segments occupy, or nulls when none is loaded. */
std::pair<const void*, const void*> addressRangeOf (const char* libraryName)
{
    struct Search
    {
        const char* name;
        std::uintptr_t begin = 0, end = 0;
    } search { libraryName };
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.name) == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD)
                continue;
            const auto from = info->dlpi_addr + segment.p_vaddr;
            s.begin = s.begin == 0 ? from : std::min (s.begin, (std::uintptr_t) from);
            s.end = std::max (s.end, (std::uintptr_t) (from + segment.p_memsz));
        }
        return 1;
    }, &search);
    return { reinterpret_cast<const void*> (search.begin), reinterpret_cast<const void*> (search.end) };
}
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
    if (armed && (libraryBegin == nullptr || libraryIsOnTheStack()))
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
namespace
{
void sayWhenNothingIsCounted()
{
#if ! defined (SHARDLOOM_COUNTS_ALLOCATIONS)
    // Nothing is counted here, so a check of the count proves nothing: the test says it skipped.
    GTEST_MESSAGE_ ("allocation counting is off under a sanitizer", ::testing::TestPartResult::kSkip);
#endif
}
} // namespace

bool allocationsAreCounted() noexcept
{
#if defined (SHARDLOOM_COUNTS_ALLOCATIONS)
    return true;
#else
    return false;
#endif
}

ScopedAllocationCounter::ScopedAllocationCounter()
    : wasArmed (armed), startCount (calls), previousBegin (libraryBegin), previousEnd (libraryEnd)
{
    libraryBegin = libraryEnd = nullptr;
    armed = true;
    sayWhenNothingIsCounted();
}

ScopedAllocationCounter::ScopedAllocationCounter (const char* libraryName)
    : wasArmed (armed), startCount (calls), previousBegin (libraryBegin), previousEnd (libraryEnd)
{
    void* warmUp[1];
    backtrace (warmUp, 1); // its first call loads the unwinder, which allocates
    std::tie (libraryBegin, libraryEnd) = addressRangeOf (libraryName);
    EXPECT_NE (libraryBegin, nullptr) << libraryName << " is not loaded";
    armed = true;
    sayWhenNothingIsCounted();
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    armed = wasArmed;
    libraryBegin = previousBegin;
    libraryEnd = previousEnd;
}

std::size_t ScopedAllocationCounter::count() const { return calls - startCount; }
} // namespace testsupport

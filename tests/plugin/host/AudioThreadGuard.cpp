/*
 * Counts calls to the C allocator and to pthread_mutex_lock for each thread by defining those
 * symbols in this program. Each definition adds to a thread-local counter only while begin has
 * turned counting on, then passes the call to glibc's internal entry point or to the next lock
 * definition. begin zeroes the counts and turns counting on; end turns it off and returns a copy,
 * so the counts cover only that thread and only that span. Under AddressSanitizer or
 * ThreadSanitizer these definitions are left out and available returns false.
 */
#include "AudioThreadGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELPA_AUDIO_GUARD 0
#else
#define KELPA_AUDIO_GUARD 1
#endif

namespace audioguard
{
namespace
{
// Both are thread_local, so allocations on other threads, such as a UI thread, never reach the
// counts of the thread that called begin.
thread_local bool t_counting = false;
thread_local Counts t_counts;
} // namespace

bool available() { return KELPA_AUDIO_GUARD != 0; }

void begin()
{
    t_counts = Counts();
    t_counting = true;
}

Counts end()
{
    t_counting = false;
    return t_counts;
}
} // namespace audioguard

#if KELPA_AUDIO_GUARD
// glibc's own entry points: the interposers forward to them, so nothing recurses.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
// Takes a pointer to a member so that one helper can raise any of the three counters.
void counted(long audioguard::Counts::*what)
{
    if (audioguard::t_counting)
        ++(audioguard::t_counts.*what);
}
} // namespace

extern "C"
{
void* malloc(size_t n)
{
    counted(&audioguard::Counts::allocations);
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size)
{
    counted(&audioguard::Counts::allocations);
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n)
{
    counted(&audioguard::Counts::allocations);
    return __libc_realloc(p, n);
}

void* aligned_alloc(size_t alignment, size_t n)
{
    counted(&audioguard::Counts::allocations);
    // aligned_alloc is passed to the same glibc memalign entry point as memalign.
    return __libc_memalign(alignment, n);
}

void* memalign(size_t alignment, size_t n)
{
    counted(&audioguard::Counts::allocations);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n)
{
    counted(&audioguard::Counts::allocations);
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void* p)
{
    // Freeing a null pointer does nothing, so it is not counted as a release.
    if (p)
        counted(&audioguard::Counts::releases);
    __libc_free(p);
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    using LockFn = int (*)(pthread_mutex_t*);
    // Looked up once, on the first lock. RTLD_NEXT finds the definition that comes after this one,
    // so the call does not come back here.
    static LockFn s_next = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    counted(&audioguard::Counts::locks);
    return s_next(m);
}
}
#endif

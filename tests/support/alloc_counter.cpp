/*
 * Replaces the global new and delete operators, and outside Windows also pthread_mutex_lock and,
 * without AddressSanitizer, the malloc family, so that calls pass through counting code before
 * reaching the real allocator or lock. An AllocScope zeroes the calling thread's counters and arms
 * them, the hooks add to them while armed, and counts() takes a snapshot. The state belongs to the
 * thread and not to the scope, so a nested scope would zero the outer one's counts and disarm it
 * on leaving.
 */
#include "support/alloc_counter.h"

#if defined(_WIN32)
#include <malloc.h>

#include <cstdlib>
#include <new>

// Windows: operator new and delete of this executable are counted; the C heap and the locks of
// winpthreads cannot be interposed, so locks stay 0 and a statically linked module counts nothing.
namespace {
thread_local bool tArmed = false;
thread_local std::size_t tAllocs = 0;
thread_local std::size_t tFrees = 0;

void* allocOrThrow(std::size_t n) {
    if (tArmed) ++tAllocs;
    // A request for zero bytes becomes one byte, because malloc(0) may return null and that would
    // be mistaken for running out of memory.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* alignedAllocOrThrow(std::size_t n, std::align_val_t a) {
    if (tArmed) ++tAllocs;
    const std::size_t al = static_cast<std::size_t>(a);
    void* p = _aligned_malloc(n ? n : 1, al < sizeof(void*) ? sizeof(void*) : al);
    if (!p) throw std::bad_alloc();
    return p;
}
void noteFree(void* p) {
    if (tArmed && p) ++tFrees;
}
}  // namespace

void* operator new(std::size_t n) { return allocOrThrow(n); }
void* operator new[](std::size_t n) { return allocOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // The attempt is counted even when it fails, since counting comes before the allocation.
    try { return allocOrThrow(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return allocOrThrow(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) { return alignedAllocOrThrow(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return alignedAllocOrThrow(n, a); }
void operator delete(void* p) noexcept { noteFree(p); std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// Memory from _aligned_malloc must go back through _aligned_free, so the aligned forms cannot
// share the plain delete.
void operator delete(void* p, std::align_val_t) noexcept { noteFree(p); _aligned_free(p); }
void operator delete[](void* p, std::align_val_t a) noexcept { operator delete(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { operator delete(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { operator delete(p, a); }

namespace pvbtest {
AllocScope::AllocScope() { tAllocs = tFrees = 0; tArmed = true; }
AllocScope::~AllocScope() { tArmed = false; }
AllocCounts AllocScope::counts() const { return {tAllocs, tFrees, 0}; }
bool mallocHooked() { return false; }
}

#else
#include <dlfcn.h>
#include <pthread.h>
#include <cstdlib>
#include <new>

namespace {
// Per-thread counters need no lock or atomic, so the hooks can update them from inside malloc and
// pthread_mutex_lock.
thread_local bool tArmed = false;
thread_local std::size_t tAllocs = 0;
thread_local std::size_t tFrees = 0;
thread_local std::size_t tLocks = 0;

inline void noteAlloc() { if (tArmed) ++tAllocs; }
// Freeing null releases nothing and is not counted.
inline void noteFree(void* p) { if (tArmed && p) ++tFrees; }

void* allocOrThrow(std::size_t n) {
    noteAlloc();
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* alignedAllocOrThrow(std::size_t n, std::align_val_t a) {
    noteAlloc();
    std::size_t al = static_cast<std::size_t>(a);
    void* p = nullptr;
    // posix_memalign demands an alignment that is a multiple of the pointer size, so smaller ones
    // are raised: 4 becomes 8 on a 64-bit system.
    if (posix_memalign(&p, al < sizeof(void*) ? sizeof(void*) : al, n ? n : 1) != 0) throw std::bad_alloc();
    return p;
}
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer brings its own malloc, which these definitions would displace. GCC announces it
// by macro, Clang through __has_feature.
#define PVB_HOOK_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PVB_HOOK_MALLOC 0
#endif
#endif
#ifndef PVB_HOOK_MALLOC
#define PVB_HOOK_MALLOC 1
#endif

#if PVB_HOOK_MALLOC
extern "C" {
// These glibc entry points reach the allocator directly; calling malloc from the malloc hook would
// recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) { noteAlloc(); return __libc_malloc(n); }
void* calloc(std::size_t a, std::size_t b) { noteAlloc(); return __libc_calloc(a, b); }
// A realloc counts as one allocation and no free, even when the block moves.
void* realloc(void* p, std::size_t n) { noteAlloc(); return __libc_realloc(p, n); }
void free(void* p) { noteFree(p); __libc_free(p); }
int posix_memalign(void** out, std::size_t al, std::size_t n) {
    noteAlloc();
    void* p = __libc_memalign(al, n);
    // On failure the caller's pointer is left untouched, and the nonzero result makes the aligned
    // operator new throw.
    if (!p) return 12;
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t al, std::size_t n) { noteAlloc(); return __libc_memalign(al, n); }
void* memalign(std::size_t al, std::size_t n) { noteAlloc(); return __libc_memalign(al, n); }
}
#endif

extern "C" __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* m) {
    using Fn = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the next definition after this one, so the call reaches the real lock and
    // not this function again. The lookup is done once and kept.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (tArmed) ++tLocks;
    return real(m);
}

// With malloc hooked, operator new counts through malloc; otherwise count here.
void* operator new(std::size_t n) {
    // Going through allocOrThrow here would count twice, once in noteAlloc and again in the hooked
    // malloc.
    if (PVB_HOOK_MALLOC) { void* p = std::malloc(n ? n : 1); if (!p) throw std::bad_alloc(); return p; }
    return allocOrThrow(n);
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return operator new(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return operator new(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (PVB_HOOK_MALLOC) { void* p = nullptr; if (posix_memalign(&p, static_cast<std::size_t>(a), n ? n : 1)) throw std::bad_alloc(); return p; }
    return alignedAllocOrThrow(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
// The hooked free already counts, so noteFree is called here only when malloc is not hooked.
void operator delete(void* p) noexcept { if (!PVB_HOOK_MALLOC) noteFree(p); std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// Memory from posix_memalign is released with plain free, so the aligned forms can forward to the
// ordinary delete.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }

namespace pvbtest {
AllocScope::AllocScope() { tAllocs = tFrees = tLocks = 0; tArmed = true; }
AllocScope::~AllocScope() { tArmed = false; }
AllocCounts AllocScope::counts() const { return {tAllocs, tFrees, tLocks}; }
bool mallocHooked() { return PVB_HOOK_MALLOC != 0; }
}

#endif

// operator new and delete that count, per thread, the bytes handed out and
// not yet freed (common/ThreadHeap.h reads the count). Linked into the
// programs that check documents, so that a check can be held to a memory
// bound of its own while other threads work.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Counts usable block size, which can exceed the requested size. A block freed on another thread
// lowers that thread's count, so a single thread's value can fall below zero.
thread_local long long heapBytes = 0;

void* Allocate(std::size_t size) {
    // A zero size becomes 1, so a zero-byte new still returns a distinct, non-null block.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) heapBytes += static_cast<long long>(::malloc_usable_size(p));
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than sizeof(void*), so smaller requested
    // alignments are raised to that minimum.
    const std::size_t alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
    if (::posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    heapBytes += static_cast<long long>(::malloc_usable_size(p));
    return p;
}

// Subtracts malloc_usable_size of the same block that Allocate added, so the count returns exactly
// to where it was; a null pointer is neither counted nor freed.
void Release(void* p) noexcept {
    if (p == nullptr) return;
    heapBytes -= static_cast<long long>(::malloc_usable_size(p));
    std::free(p);
}

// Standard throwing behaviour: on failure the installed new handler runs and the allocation is
// retried, and only without a handler does it throw bad_alloc.
void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = Allocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t align) {
    for (;;) {
        if (void* p = AllocateAligned(size, align)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

// Exported unmangled, with default visibility and kept as used, so a dlsym lookup of
// "qdx_thread_heap_bytes" in the running program finds it; it returns the calling thread's count.
extern "C" __attribute__((visibility("default"), used)) long long qdx_thread_heap_bytes() { return heapBytes; }

// The plain and array forms throw on failure; the nothrow forms below return null instead.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAlignedOrThrow(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAlignedOrThrow(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}

// Every delete form ignores size and alignment: free releases blocks from both malloc and
// posix_memalign, so one Release serves them all.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

// Bytes that operator new has handed to the calling thread and that are not
// freed yet, in programs that count them (those linking common/CountedNew.cpp,
// see qdx_count_heap in CMake); nothing elsewhere. Memory freed on another
// thread counts there, so only a difference over a stretch of work on one
// thread means anything: what that work holds, whatever other threads do.
#pragma once

#include <dlfcn.h>

#include <optional>

namespace qdx {

inline std::optional<long long> ThreadHeapBytes() {
    using Counter = long long (*)();
    static const Counter counter = reinterpret_cast<Counter>(::dlsym(RTLD_DEFAULT, "qdx_thread_heap_bytes"));
    if (counter == nullptr) return std::nullopt;
    return counter();
}

}  // namespace qdx

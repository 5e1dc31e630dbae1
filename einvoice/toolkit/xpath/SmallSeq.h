// A sequence that keeps its first item in place: most values of rule
// expressions are one item or none, and a heap allocation for each would
// cost more than the rest of the evaluation.
#pragma once

#include <cstddef>
#include <iterator>
#include <new>
#include <utility>

namespace sx::xpath {

// Stores one element in the inline buffer until a second one arrives, then moves everything to a
// heap block whose capacity doubles on each overflow (1, 2, 4, 8...). heap_ being null means the
// inline slot is the storage, and capacity_ is then 1. Once on the heap, clear keeps the block;
// only release frees it and returns to the inline slot.
template <class T>
class SmallSeq {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallSeq() = default;
    SmallSeq(const SmallSeq& o) { append(o.begin(), o.end()); }
    SmallSeq(SmallSeq&& o) noexcept { take(std::move(o)); }
    SmallSeq& operator=(const SmallSeq& o) {
        if (this != &o) {
            clear();
            append(o.begin(), o.end());
        }
        return *this;
    }
    SmallSeq& operator=(SmallSeq&& o) noexcept {
        if (this != &o) {
            release();
            take(std::move(o));
        }
        return *this;
    }
    ~SmallSeq() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return ptr(); }
    const T* data() const { return ptr(); }
    T& operator[](size_t i) { return ptr()[i]; }
    const T& operator[](size_t i) const { return ptr()[i]; }
    T& front() { return ptr()[0]; }
    const T& front() const { return ptr()[0]; }
    T& back() { return ptr()[size_ - 1]; }
    const T& back() const { return ptr()[size_ - 1]; }
    T* begin() { return ptr(); }
    T* end() { return ptr() + size_; }
    const T* begin() const { return ptr(); }
    const T* end() const { return ptr() + size_; }
    std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
    std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

    // Moves each element into new raw memory and destroys the old copy; the inline buffer needs no
    // freeing, only an earlier heap block. Pushing a second item onto an inline one calls
    // reserve(2), which moves the first out of inline_.
    void reserve(size_t n) {
        if (n <= capacity_) return;
        T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
        for (size_t i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(ptr()[i]));
            ptr()[i].~T();
        }
        if (heap_ != nullptr) ::operator delete(heap_);
        heap_ = fresh;
        capacity_ = n;
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    template <class... A>
    T& emplace_back(A&&... a) {
        if (size_ == capacity_) reserve(capacity_ * 2);
        T* p = new (ptr() + size_) T(std::forward<A>(a)...);
        ++size_;
        return *p;
    }
    template <class It>
    void insert(T* pos, It first, It last) {
        (void)pos;  // only appending is supported
        append(first, last);
    }
    void clear() {
        for (size_t i = 0; i < size_; ++i) ptr()[i].~T();
        size_ = 0;
    }
    void assign(size_t n, const T& v) {
        clear();
        reserve(n);
        for (size_t i = 0; i < n; ++i) emplace_back(v);
    }
    // Done as three moves: heap blocks change owner by pointer, and an inline element is moved
    // once per step.
    void swap(SmallSeq& o) {
        SmallSeq t(std::move(o));
        o = std::move(*this);
        *this = std::move(t);
    }

private:
    T* ptr() { return heap_ != nullptr ? heap_ : reinterpret_cast<T*>(inline_); }
    const T* ptr() const { return heap_ != nullptr ? heap_ : reinterpret_cast<const T*>(inline_); }
    template <class It>
    void append(It first, It last) {
        for (; first != last; ++first) emplace_back(*first);
    }
    // Leaves the object empty and inline with capacity 1, the state take expects its receiver to
    // be in.
    void release() {
        clear();
        if (heap_ != nullptr) ::operator delete(heap_);
        heap_ = nullptr;
        capacity_ = 1;
    }
    // Requires *this to hold nothing. A heap source hands over its block; an inline source has its
    // single element moved across. Either way o ends up empty and inline, with capacity 1.
    void take(SmallSeq&& o) {
        if (o.heap_ != nullptr) {
            heap_ = o.heap_;
            size_ = o.size_;
            capacity_ = o.capacity_;
            o.heap_ = nullptr;
            o.size_ = 0;
            o.capacity_ = 1;
            return;
        }
        heap_ = nullptr;
        capacity_ = 1;
        size_ = 0;
        if (o.size_ == 1) {
            new (ptr()) T(std::move(o.ptr()[0]));
            size_ = 1;
            o.clear();
        }
    }

    // Raw storage for the one inline element; it holds a live T only while heap_ is null and size_
    // is 1.
    alignas(T) unsigned char inline_[sizeof(T)];
    T* heap_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 1;
};

}  // namespace sx::xpath

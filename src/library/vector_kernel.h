#pragma once
// The inner loop of the library search, compiled on its own with the vectoriser fully on, and
// the memory the stored vectors live in.

#include <cstddef>
#include <limits>
#include <new>

namespace qv {

// Sum of a[i] × b[i] over n floats. On a processor with AVX2 and FMA it runs four vector
// accumulators of fused multiply-adds (chosen once, at the first call); elsewhere the portable
// loop below. The two may differ in the last bits of a sum, never in more.
float dot_product(const float* a, const float* b, size_t n);

// dot_product(query, rows + r × stride, n) into out[r] for every r below `count`, each sum bit
// for bit what dot_product gives, but several rows per pass over the query, so that the rows
// stream from memory side by side and share the query's loads.
void dot_products(const float* query, const float* rows, size_t stride, size_t count, size_t n,
                  float* out);

// Sum of a[i]² over n floats, in the same way.
float sum_of_squares(const float* a, size_t n);

// The portable loop: 16 independent running sums (so the compiler keeps them in vector
// registers), added at the end. What processors without AVX2 and FMA run.
float dot_product_portable(const float* a, const float* b, size_t n);

// True when dot_product runs the AVX2 and FMA loop on this processor.
bool dot_product_uses_fma();

// Memory for large float arrays that are read whole again and again: from 2 MB on, whole 2 MB
// pages of a mapping of their own that the kernel is asked to back with transparent huge pages
// (one TLB entry per 2 MB instead of per 4 KB, and no page boundary every 4 KB for the
// prefetcher to stop at); the mapping goes back to the system when freed. Smaller arrays come
// from the allocator as usual.
void* allocate_vector_memory(size_t bytes);
void free_vector_memory(void* memory, size_t bytes);

template <typename T> struct VectorMemory {
    using value_type = T;
    VectorMemory() = default;
    template <typename U> VectorMemory(const VectorMemory<U>&) {}
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_vector_memory(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) { free_vector_memory(p, n * sizeof(T)); }
    template <typename U> bool operator==(const VectorMemory<U>&) const { return true; }
};

} // namespace qv

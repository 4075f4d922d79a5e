#include "library/vector_kernel.h"

#include <sys/mman.h>

#include <immintrin.h>

#include <cstdint>
#include <cstdlib>

namespace qv {

namespace {

constexpr size_t k_lanes = 16;

// The floats of a row past the last multiple of eight, added to its sum. Out of line so that
// every loop adds them with the same instructions (whether a multiply and an add are fused is
// the compiler's choice per place), and so that a row gives the same bits whichever loop scored it.
__attribute__((target("avx2,fma"), noinline)) float add_tail(float sum, const float* a,
                                                             const float* b, size_t i, size_t n) {
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// A row's accumulators added in pairs and its eight lanes folded, then the tail.
template <size_t Acc>
__attribute__((target("avx2,fma"), always_inline)) inline float
finish_fma(const __m256* acc, const float* a, const float* b, size_t i, size_t n) {
    __m256 level[Acc];
    for (size_t j = 0; j < Acc; ++j) level[j] = acc[j];
    for (size_t width = Acc; width > 1; width /= 2)
        for (size_t j = 0; j < width / 2; ++j)
            level[j] = _mm256_add_ps(level[2 * j], level[2 * j + 1]);
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(level[0]), _mm256_extractf128_ps(level[0], 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_movehdup_ps(half));
    const float sum = _mm_cvtss_f32(half);
    return i < n ? add_tail(sum, a, b, i, n) : sum;
}

// Acc accumulators of eight floats per row: enough independent fused multiply-adds in flight to
// hide their latency, so one core streams the vectors at the memory's pace. R rows are scored in
// one pass: each eight floats of the query are loaded once for all of them, and the memory gets
// R streams to fill at once.
constexpr size_t k_accumulators = 8;

template <size_t R>
__attribute__((target("avx2,fma"))) void rows_fma(const float* a, const float* rows, size_t stride,
                                                  size_t n, float* out) {
    constexpr size_t step = 8 * k_accumulators;
    __m256 acc[R][k_accumulators];
    for (auto& row : acc)
        for (__m256& x : row) x = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + step <= n; i += step)
        for (size_t j = 0; j < k_accumulators; ++j) {
            const __m256 q = _mm256_loadu_ps(a + i + 8 * j);
            for (size_t r = 0; r < R; ++r)
                acc[r][j] =
                    _mm256_fmadd_ps(_mm256_loadu_ps(rows + r * stride + i + 8 * j), q, acc[r][j]);
        }
    for (; i + 8 <= n; i += 8) {
        const __m256 q = _mm256_loadu_ps(a + i);
        for (size_t r = 0; r < R; ++r)
            acc[r][0] = _mm256_fmadd_ps(_mm256_loadu_ps(rows + r * stride + i), q, acc[r][0]);
    }
    for (size_t r = 0; r < R; ++r)
        out[r] = finish_fma<k_accumulators>(acc[r], a, rows + r * stride, i, n);
}

__attribute__((target("avx2,fma"))) float dot_product_fma(const float* a, const float* b,
                                                          size_t n) {
    float out;
    rows_fma<1>(a, b, 0, n, &out);
    return out;
}

// Three rows per pass measured fastest on an AMD EPYC (within 1.02-1.03 times a plain read of
// the vectors, against 1.12 for one row and 1.2 for two; four were within 1.03-1.06).
constexpr size_t k_rows_per_pass = 3;

__attribute__((target("avx2,fma"))) void dot_products_fma(const float* query, const float* rows,
                                                          size_t stride, size_t count, size_t n,
                                                          float* out) {
    size_t r = 0;
    for (; r + k_rows_per_pass <= count; r += k_rows_per_pass)
        rows_fma<k_rows_per_pass>(query, rows + r * stride, stride, n, out + r);
    for (; r < count; ++r) rows_fma<1>(query, rows + r * stride, 0, n, out + r);
}

void dot_products_portable(const float* query, const float* rows, size_t stride, size_t count,
                           size_t n, float* out) {
    for (size_t r = 0; r < count; ++r) out[r] = dot_product_portable(query, rows + r * stride, n);
}

struct Kernels {
    float (*one)(const float*, const float*, size_t);
    void (*many)(const float*, const float*, size_t, size_t, size_t, float*);
};

const Kernels& chosen_kernels() {
    static const Kernels chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                   ? Kernels{&dot_product_fma, &dot_products_fma}
                   : Kernels{&dot_product_portable, &dot_products_portable};
    }();
    return chosen;
}

constexpr size_t k_huge_page = size_t{2} << 20;

size_t whole_huge_pages(size_t bytes) {
    return (bytes + k_huge_page - 1) / k_huge_page * k_huge_page;
}

} // namespace

__attribute__((target_clones("avx2", "default"))) float
dot_product_portable(const float* a, const float* b, size_t n) {
    float acc[k_lanes] = {};
    size_t i = 0;
    for (; i + k_lanes <= n; i += k_lanes)
        for (size_t j = 0; j < k_lanes; ++j) acc[j] += a[i + j] * b[i + j];
    float sum = 0;
    for (size_t j = 0; j < k_lanes; ++j) sum += acc[j];
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

float dot_product(const float* a, const float* b, size_t n) {
    return chosen_kernels().one(a, b, n);
}

void dot_products(const float* query, const float* rows, size_t stride, size_t count, size_t n,
                  float* out) {
    chosen_kernels().many(query, rows, stride, count, n, out);
}

float sum_of_squares(const float* a, size_t n) {
    return dot_product(a, a, n);
}

bool dot_product_uses_fma() {
    return chosen_kernels().one == &dot_product_fma;
}

void* allocate_vector_memory(size_t bytes) {
    if (bytes < k_huge_page) {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (!memory) throw std::bad_alloc();
        return memory;
    }
    // One huge page more than asked for, so that a start on a 2 MB boundary lies inside; the
    // parts before and after it are given back at once.
    const size_t size = whole_huge_pages(bytes);
    void* mapped = ::mmap(nullptr, size + k_huge_page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + k_huge_page - 1) / k_huge_page * k_huge_page;
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const uintptr_t end = start + size + k_huge_page; end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    // Without transparent huge pages (or with them off) the mapping simply stays on 4 KB pages.
    (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void free_vector_memory(void* memory, size_t bytes) {
    if (bytes < k_huge_page) {
        std::free(memory);
        return;
    }
    ::munmap(memory, whole_huge_pages(bytes));
}

} // namespace qv

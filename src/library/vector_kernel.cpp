#include "library/vector_kernel.h"

#include <immintrin.h>

namespace qv {

namespace {

constexpr size_t k_lanes = 16;

// Eight accumulators of eight floats: enough independent fused multiply-adds in flight to hide
// their latency, so one core streams the vectors at the memory's pace.
__attribute__((target("avx2,fma"))) float dot_product_fma(const float* a, const float* b,
                                                          size_t n) {
    __m256 acc[8];
    for (__m256& x : acc) x = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (size_t j = 0; j < 8; ++j)
            acc[j] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8 * j), _mm256_loadu_ps(b + i + 8 * j),
                                     acc[j]);
    for (; i + 8 <= n; i += 8)
        acc[0] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc[0]);
    const __m256 s =
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])),
                      _mm256_add_ps(_mm256_add_ps(acc[4], acc[5]), _mm256_add_ps(acc[6], acc[7])));
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_movehdup_ps(half));
    float sum = _mm_cvtss_f32(half);
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

using DotProduct = float (*)(const float*, const float*, size_t);

DotProduct chosen_dot_product() {
    static const DotProduct chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                   ? &dot_product_fma
                   : &dot_product_portable;
    }();
    return chosen;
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
    return chosen_dot_product()(a, b, n);
}

float sum_of_squares(const float* a, size_t n) {
    return dot_product(a, a, n);
}

bool dot_product_uses_fma() {
    return chosen_dot_product() == &dot_product_fma;
}

} // namespace qv

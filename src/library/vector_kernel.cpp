#include "library/vector_kernel.h"

namespace qv {

namespace {
constexpr size_t k_lanes = 16;
}

__attribute__((target_clones("avx2", "default"))) float dot_product(const float* a, const float* b,
                                                                    size_t n) {
    float acc[k_lanes] = {};
    size_t i = 0;
    for (; i + k_lanes <= n; i += k_lanes)
        for (size_t j = 0; j < k_lanes; ++j) acc[j] += a[i + j] * b[i + j];
    float sum = 0;
    for (size_t j = 0; j < k_lanes; ++j) sum += acc[j];
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

float sum_of_squares(const float* a, size_t n) {
    return dot_product(a, a, n);
}

} // namespace qv

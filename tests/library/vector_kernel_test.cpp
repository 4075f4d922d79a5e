// The search's inner loop: the loop this processor runs and the portable one that processors
// without AVX2 and FMA run agree with a sum in double precision, at every length and alignment.

#include "library/vector_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {
namespace {

std::vector<float> numbers(size_t n, uint32_t seed) {
    std::vector<float> out(n);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    return out;
}

TEST(DotProduct, BothLoopsMatchADoubleSumAtEveryLengthAndOffset) {
    // Lengths around the vector widths and the unrolled step, and the embeddings' 1,536; offsets
    // of one float leave the rows unaligned, as rows of other lengths in the index are.
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 200, 1536, 1537, 3072};
    for (size_t n : lengths)
        for (size_t offset : {0, 1, 3}) {
            const std::vector<float> a = numbers(n + offset, 7 + static_cast<uint32_t>(n));
            const std::vector<float> b = numbers(n + offset, 99 + static_cast<uint32_t>(n));
            double exact = 0;
            double magnitude = 0;
            for (size_t i = offset; i < n + offset; ++i) {
                exact += static_cast<double>(a[i]) * static_cast<double>(b[i]);
                magnitude += std::fabs(static_cast<double>(a[i]) * static_cast<double>(b[i]));
            }
            // Float sums of n terms err by at most about n ulps of the summed magnitudes.
            const double tolerance = 1e-6 * (magnitude + 1) * std::sqrt(static_cast<double>(n) + 1);
            EXPECT_NEAR(dot_product(a.data() + offset, b.data() + offset, n), exact, tolerance)
                << n << " +" << offset;
            EXPECT_NEAR(dot_product_portable(a.data() + offset, b.data() + offset, n), exact,
                        tolerance)
                << n << " +" << offset;
            EXPECT_EQ(sum_of_squares(a.data() + offset, n),
                      dot_product(a.data() + offset, a.data() + offset, n));
        }
}

TEST(DotProduct, RunsTheFusedLoopWhereTheProcessorHasIt) {
    __builtin_cpu_init();
    EXPECT_EQ(dot_product_uses_fma(),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
}

} // namespace
} // namespace qv

// The search's inner loop: the loop this processor runs and the portable one that processors
// without AVX2 and FMA run agree with a sum in double precision, at every length and alignment;
// the loop over several rows gives each the bits of its own; and the memory the vectors live in.

#include "library/vector_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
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

// Rows scored several at a time give each row the very bits of its own dot product: the search
// ranks and cuts at the threshold exactly as one row at a time would. Counts cover whole passes
// and every remainder; a stride past the length leaves the rows unaligned.
TEST(DotProducts, EveryRowGivesTheBitsOfItsOwnDotProduct) {
    const size_t lengths[] = {1, 7, 8, 9, 63, 64, 65, 200, 1536, 1537};
    for (size_t n : lengths)
        for (size_t count : {1, 2, 3, 4, 5, 7, 10}) {
            const size_t stride = n + 3;
            const std::vector<float> query = numbers(n + 1, 5 + static_cast<uint32_t>(n));
            const std::vector<float> rows =
                numbers(count * stride + 1, 11 + static_cast<uint32_t>(n));
            std::vector<float> got(count, -1);
            dot_products(query.data() + 1, rows.data() + 1, stride, count, n, got.data());
            for (size_t r = 0; r < count; ++r) {
                const float one = dot_product(query.data() + 1, rows.data() + 1 + r * stride, n);
                EXPECT_EQ(std::memcmp(&got[r], &one, sizeof one), 0)
                    << n << " floats, row " << r << " of " << count << ": " << got[r] << " against "
                    << one;
            }
        }
}

// The stored vectors' memory: from 2 MB on a mapping of its own on a 2 MB boundary that the
// kernel was asked to back with huge pages, gone again once freed; below that the allocator's.
TEST(VectorMemory, LargeArraysLieOnHugePagesOfTheirOwn) {
    auto mapping_of = [](const void* p) -> std::string {
        const auto at = reinterpret_cast<uintptr_t>(p);
        std::ifstream smaps("/proc/self/smaps");
        bool inside = false;
        for (std::string line; std::getline(smaps, line);) {
            unsigned long start = 0, end = 0;
            if (line.find('-') < line.find(' ') &&
                std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 &&
                line.find(':') > line.find(' ')) {
                inside = start <= at && at < end;
                if (inside && start != at) return "inside a mapping that starts before it";
                continue;
            }
            if (inside && line.starts_with("VmFlags:")) return line;
        }
        return "";
    };
    std::vector<float, VectorMemory<float>> large(3 << 20); // 12 MB
    large.back() = 1;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.data()) % (2 << 20), 0u);
    const std::string flags = mapping_of(large.data());
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;

    std::vector<float, VectorMemory<float>> small(1000);
    small.back() = 1;
    EXPECT_EQ(mapping_of(small.data()).find(" hg"), std::string::npos);

    const void* was = large.data();
    std::vector<float, VectorMemory<float>>().swap(large);
    EXPECT_EQ(mapping_of(was), "");
}

TEST(DotProduct, RunsTheFusedLoopWhereTheProcessorHasIt) {
    __builtin_cpu_init();
    EXPECT_EQ(dot_product_uses_fma(),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
}

} // namespace
} // namespace qv

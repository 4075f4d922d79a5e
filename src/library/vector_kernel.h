#pragma once
// The inner loop of the library search, compiled on its own with the vectoriser fully on.

#include <cstddef>

namespace qv {

// Sum of a[i] × b[i] over n floats. On a processor with AVX2 and FMA it runs eight vector
// accumulators of fused multiply-adds (chosen once, at the first call); elsewhere the portable
// loop below. The two may differ in the last bits of a sum, never in more.
float dot_product(const float* a, const float* b, size_t n);

// Sum of a[i]² over n floats, in the same way.
float sum_of_squares(const float* a, size_t n);

// The portable loop: 16 independent running sums (so the compiler keeps them in vector
// registers), added at the end. What processors without AVX2 and FMA run.
float dot_product_portable(const float* a, const float* b, size_t n);

// True when dot_product runs the AVX2 and FMA loop on this processor.
bool dot_product_uses_fma();

} // namespace qv

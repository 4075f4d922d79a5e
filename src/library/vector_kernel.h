#pragma once
// The inner loop of the library search, compiled on its own with the vectoriser fully on.

#include <cstddef>

namespace qv {

// Sum of a[i] × b[i] over n floats, in 16 independent running sums (so the compiler keeps them
// in vector registers); the sums are added at the end.
float dot_product(const float* a, const float* b, size_t n);

// Sum of a[i]² over n floats, in the same way.
float sum_of_squares(const float* a, size_t n);

} // namespace qv

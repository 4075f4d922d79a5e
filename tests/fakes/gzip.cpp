/*
 * Builds compressed test bodies in gzip or zlib format. Each public function wraps its input in a
 * callback that hands out pieces, and deflate_gzip pulls them until an empty one arrives. Large
 * repetitive inputs are thus never held in memory whole; only the compressed result is.
 */
#include "fakes/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qv::testing {
namespace {

constexpr int k_gzip_window = 15 + 16; // 15 window bits, plus 16 for the gzip wrapper
constexpr int k_zlib_window = 15;

// Deflates the input that `next` hands out piece by piece (an empty piece ends it).
std::string deflate_gzip(const std::function<std::string_view()>& next,
                         int window = k_gzip_window) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        std::fprintf(stderr, "gzip: deflateInit2 failed\n");
        std::abort();
    }
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        std::string_view piece = next();
        const int flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
        // zlib reads straight from the piece, so its bytes must stay valid until `next` is called
        // again. The cast only suits zlib's non-const pointer type.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            // A completely filled buffer may mean that more output is waiting, so deflate runs
            // again. After the last piece it must also report Z_STREAM_END, or the trailer could
            // be missing.
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string gzip(std::string_view text) {
    bool given = false;
    return deflate_gzip([&]() -> std::string_view {
        // The second call returns the empty piece that ends the stream. Empty text ends it on the
        // first call and still gives a valid, empty gzip stream.
        if (given) return {};
        given = true;
        return text;
    });
}

std::string gzip_zeros(size_t size) {
    static const std::string k_zeros(1 << 20, '\0');
    size_t left = size;
    return deflate_gzip([&]() -> std::string_view {
        // For 2.5 MiB this hands out 1 MiB twice, then 0.5 MiB, then an empty view that ends the
        // input.
        const size_t n = std::min(left, k_zeros.size());
        left -= n;
        return std::string_view(k_zeros.data(), n);
    });
}

std::string zlib_deflate(std::string_view text) {
    bool given = false;
    return deflate_gzip(
        [&]() -> std::string_view {
            if (given) return {};
            given = true;
            return text;
        },
        k_zlib_window);
}

std::string zlib_repeated(std::string_view piece, size_t times) {
    // About a megabyte per piece handed to zlib.
    std::string block;
    // The inner max avoids dividing by zero for an empty piece; the outer one keeps at least one
    // copy for pieces over 1 MiB. A 100-byte piece gives 10485 copies per block.
    const size_t per_block = std::max<size_t>(1, (1 << 20) / std::max<size_t>(1, piece.size()));
    for (size_t i = 0; i < per_block; ++i) block += piece;
    size_t left = times;
    // Declared outside the callback because the returned view must outlive the call.
    std::string tail;
    return deflate_gzip(
        [&]() -> std::string_view {
            if (left >= per_block) {
                left -= per_block;
                return block;
            }
            if (left == 0) return {};
            tail.clear();
            // Hands out the copies that do not fill a block and brings `left` to 0, so the next
            // call ends the input. With 10485 per block, 25000 times means two blocks and a tail
            // of 4030.
            for (; left > 0; --left) tail += piece;
            return tail;
        },
        k_zlib_window);
}

} // namespace qv::testing

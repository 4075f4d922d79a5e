#include "fakes/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qv::testing {
namespace {

// Deflates the input that `next` hands out piece by piece (an empty piece ends it).
std::string deflate_gzip(const std::function<std::string_view()>& next) {
    z_stream stream{};
    // 15 window bits, plus 16 for the gzip wrapper instead of zlib's own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        std::fprintf(stderr, "gzip: deflateInit2 failed\n");
        std::abort();
    }
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        std::string_view piece = next();
        const int flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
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
        if (given) return {};
        given = true;
        return text;
    });
}

std::string gzip_zeros(size_t size) {
    static const std::string kZeros(1 << 20, '\0');
    size_t left = size;
    return deflate_gzip([&]() -> std::string_view {
        const size_t n = std::min(left, kZeros.size());
        left -= n;
        return std::string_view(kZeros.data(), n);
    });
}

} // namespace qv::testing

/*
 * Finds embedded files by path and unpacks their Brotli data, treating data that does not unpack
 * to its recorded size as fatal.
 */
#include "platform/embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv {

std::string decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    // Goes in as the room in `out` and comes back as the bytes written, so a short result is
    // caught too.
    size_t size = file.size;
    auto status = BrotliDecoderDecompress(file.brotli.size(),
                                          reinterpret_cast<const uint8_t*>(file.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
        std::fprintf(stderr, "embedded file %.*s is corrupt\n", int(file.path.size()),
                     file.path.data());
        std::abort();
    }
    return out;
}

std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files,
                                          std::string_view path) {
    // The binary search needs `files` sorted by path in ascending order. It stops at the first
    // path not below the wanted one, hence the equality check.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    if (it == files.end() || it->path != path) return std::nullopt;
    return *it;
}

} // namespace qv

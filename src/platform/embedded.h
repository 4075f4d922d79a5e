#pragma once
// Files carried inside the executable (the front end, the prompt catalogue), Brotli-compressed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct EmbeddedFile {
    std::string_view path;   // "/index.html"
    std::string_view brotli; // the compressed bytes
    std::size_t size;        // the size once decompressed
};

// The file's original bytes; aborts on corrupt data, which can only be a build fault.
std::string decompress(const EmbeddedFile& file);

// The entry with this path, if any.
std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files,
                                          std::string_view path);

// The files the build embeds (tools/embed.cpp generates their definitions): the built front end,
// the prompt catalogue, and the receiver package archives ("/<archive name>.zip").
std::span<const EmbeddedFile> ui_files();
std::span<const EmbeddedFile> prompt_files();
std::span<const EmbeddedFile> receiver_package_files();

} // namespace qv

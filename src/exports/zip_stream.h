#pragma once
// A ZIP archive written front to back onto an open file: each entry is deflated whole by one
// deflate stream that every entry reuses, then its local header and data go out at once, so only
// the entry at hand and the central directory are held. Entries are regular files, Deflate at a
// fixed level, mode 0644, dated 1980-01-01 00:00, without extra fields, comments or folder
// entries; ZIP64 records are added only past 65,535 entries or 4 GiB.

#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

namespace qv {

class ZipStream {
public:
    // Writes to `fd`, which stays the caller's; nothing is written before the first entry.
    explicit ZipStream(int fd);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Adds one entry. 0, or the errno of the failed write (EINVAL for a name over 65,535 bytes,
    // ENOMEM when zlib cannot start). After a failure the archive is unusable.
    int add(std::string_view name, std::string_view bytes);
    // Writes the central directory and everything still buffered; 0 or the errno.
    int finish();

private:
    int flush();
    int put(std::string_view bytes);

    int fd_;
    z_stream deflater_{};
    bool deflater_ready_ = false;
    std::string compressed_; // the entry being added
    std::string out_;        // bytes not yet written to the file
    std::string central_;    // the central directory so far
    uint64_t offset_ = 0;    // where the next local header starts
    uint64_t entries_ = 0;
};

} // namespace qv

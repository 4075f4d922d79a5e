/*
 * Compresses each entry in memory, then sends its local header and data through an output buffer
 * to the file descriptor, while its directory record collects in `central_`. Finishing appends
 * that directory and the end records and empties the buffer, so an archive is unreadable as a ZIP
 * until then. `offset_` and `entries_` advance once both pieces of an entry are accepted, and the
 * directory's offsets rest on them. Failures come back as errno values, success as 0.
 */
#include "exports/zip_stream.h"

#include <cerrno>

#include "platform/ascii.h"
#include "platform/files.h"

namespace qv {

namespace {

constexpr int k_deflate_level = 6;
constexpr uint32_t k_entry_mode = 0100644; // a regular file, rw-r--r--
constexpr uint16_t k_dos_time_midnight = 0;
// The year since 1980 sits from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4, so
// 0, 1 and 1 give 0x21.
constexpr uint16_t k_dos_date_1980_01_01 = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t k_made_on_unix = 3 << 8;
constexpr uint16_t k_version_deflate = 20; // 2.0: Deflate
constexpr uint16_t k_version_zip64 = 45;   // 4.5: ZIP64 records
constexpr uint16_t k_flag_utf8_name = 1 << 11;
constexpr uint16_t k_method_deflate = 8;
constexpr uint32_t k_max_32 = 0xFFFFFFFF;
constexpr uint16_t k_max_16 = 0xFFFF;
// Output is gathered to this size before it is written: one system call per many small pages.
constexpr size_t k_write_bytes = 1 << 20;

// ZIP numbers are little-endian whatever the machine: 0x0403 goes out as the bytes 03 04. The
// wider writers build on this one, low half first.
void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value & k_max_32));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// 0xFFFFFFFF tells a reader to look in a ZIP64 record, so a value of exactly that size counts as
// too large as well.
uint32_t capped32(uint64_t value) {
    return value >= k_max_32 ? k_max_32 : static_cast<uint32_t>(value);
}

} // namespace

ZipStream::ZipStream(int fd) : fd_(fd) {
    // Negative window bits ask zlib for raw Deflate data without its own header and checksum,
    // which is what a ZIP entry holds. A constructor cannot return a failure, so the flag keeps it
    // for `add`.
    deflater_ready_ = deflateInit2(&deflater_, k_deflate_level, Z_DEFLATED, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY) == Z_OK;
}

ZipStream::~ZipStream() {
    if (deflater_ready_) deflateEnd(&deflater_);
}

int ZipStream::flush() {
    const int failed = write_fully(fd_, out_);
    out_.clear();
    return failed;
}

// A piece that would take the buffer past 1 MiB first forces out what is waiting, which keeps the
// bytes in order; a piece larger than the whole buffer then goes straight to the file.
int ZipStream::put(std::string_view bytes) {
    if (out_.size() + bytes.size() > k_write_bytes) {
        if (const int failed = flush()) return failed;
        if (bytes.size() > k_write_bytes) return write_fully(fd_, bytes);
    }
    out_ += bytes;
    return 0;
}

int ZipStream::add(std::string_view name, std::string_view bytes) {
    if (!deflater_ready_) return ENOMEM;
    if (name.size() > k_max_16) return EINVAL;
    // A page or index this large never comes from the database; it would need ZIP64 sizes.
    if (bytes.size() >= k_max_32) return EFBIG;
    // The reset keeps zlib's allocated memory for the next entry and sets `total_out` back to 0,
    // on which the final size below depends.
    if (deflateReset(&deflater_) != Z_OK) return ENOMEM;
    compressed_.resize(deflateBound(&deflater_, static_cast<uLong>(bytes.size())));
    deflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    deflater_.avail_in = static_cast<uInt>(bytes.size());
    deflater_.next_out = reinterpret_cast<Bytef*>(compressed_.data());
    deflater_.avail_out = static_cast<uInt>(compressed_.size());
    if (deflate(&deflater_, Z_FINISH) != Z_STREAM_END) return ENOMEM;
    compressed_.resize(deflater_.total_out);

    // The checksum covers the bytes before compression, since readers compare it with what they
    // unpack.
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    const uint16_t flags = is_ascii(name) ? 0 : k_flag_utf8_name;
    const auto compressed_size = static_cast<uint32_t>(compressed_.size());
    const auto size = static_cast<uint32_t>(bytes.size());

    std::string head;
    put32(head, 0x04034b50);
    put16(head, k_version_deflate);
    put16(head, flags);
    put16(head, k_method_deflate);
    put16(head, k_dos_time_midnight);
    put16(head, k_dos_date_1980_01_01);
    put32(head, crc);
    put32(head, compressed_size);
    put32(head, size);
    put16(head, static_cast<uint16_t>(name.size()));
    put16(head, 0); // no extra field
    head += name;

    // A local header past 4 GiB is found through a ZIP64 extra field in the central directory.
    const bool far = offset_ >= k_max_32;
    put32(central_, 0x02014b50);
    put16(central_, k_made_on_unix | (far ? k_version_zip64 : k_version_deflate));
    put16(central_, far ? k_version_zip64 : k_version_deflate);
    put16(central_, flags);
    put16(central_, k_method_deflate);
    put16(central_, k_dos_time_midnight);
    put16(central_, k_dos_date_1980_01_01);
    put32(central_, crc);
    put32(central_, compressed_size);
    put32(central_, size);
    put16(central_, static_cast<uint16_t>(name.size()));
    // The extra field written below takes 2 bytes of tag, 2 of length and 8 of offset: 12 in all.
    put16(central_, far ? 12 : 0);
    put16(central_, 0); // no comment
    put16(central_, 0); // disk 0
    put16(central_, 0); // internal attributes
    put32(central_, k_entry_mode << 16);
    put32(central_, capped32(offset_));
    central_ += name;
    if (far) {
        put16(central_, 0x0001);
        put16(central_, 8);
        put64(central_, offset_);
    }

    if (const int failed = put(head)) return failed;
    if (const int failed = put(compressed_)) return failed;
    offset_ += head.size() + compressed_.size();
    ++entries_;
    return 0;
}

int ZipStream::finish() {
    const uint64_t directory_at = offset_;
    const uint64_t directory_size = central_.size();
    std::string end;
    // The limits themselves already need ZIP64, because 0xFFFF and 0xFFFFFFFF in the plain end
    // record mean "see the ZIP64 record".
    if (entries_ >= k_max_16 || directory_at >= k_max_32 || directory_size >= k_max_32) {
        const uint64_t record_at = directory_at + directory_size;
        put32(end, 0x06064b50);
        // Two fields of 2 bytes, two of 4 and four of 8 follow: 4 + 8 + 32 = 44. The signature and
        // this size field are not counted.
        put64(end, 44); // the size of the rest of this record
        put16(end, k_made_on_unix | k_version_zip64);
        put16(end, k_version_zip64);
        put32(end, 0); // this disk
        put32(end, 0); // the disk of the directory
        put64(end, entries_);
        put64(end, entries_);
        put64(end, directory_size);
        put64(end, directory_at);
        put32(end, 0x07064b50);
        put32(end, 0); // the disk of the ZIP64 record
        put64(end, record_at);
        put32(end, 1); // disks in all
    }
    const uint16_t count = entries_ >= k_max_16 ? k_max_16 : static_cast<uint16_t>(entries_);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, capped32(directory_size));
    put32(end, capped32(directory_at));
    put16(end, 0); // no comment
    // The directory must go out first: the end records place it at `offset_`, and the ZIP64 record
    // directly behind it.
    if (const int failed = put(central_)) return failed;
    if (const int failed = put(end)) return failed;
    return flush();
}

} // namespace qv

/*
 * Reads ZIP archives held wholly in memory. open finds the end-of-central-directory record, checks
 * that the central directory lies before it, and parses each directory entry into a ZipEntry.
 * data_of then locates an entry's compressed bytes through its local header. read turns those
 * bytes into content, copying stored entries and inflating deflated ones with zlib, then checks
 * the CRC-32. Each offset taken from the archive is range-checked against the bytes before it is
 * read.
 */
#include "core/codecs/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace karvo::core::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record's comment length is a 16-bit field, so the record starts no further than kEndSize
// plus this value from the end.
constexpr std::size_t kMaxComment = 65535;
// Bit 0 of the general-purpose flags marks an encrypted entry. Method 0 means stored and method 8
// means deflated.
constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// ZIP stores integers little-endian. These helpers do no bounds checks of their own, so callers
// check the range first.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16);
}

// The offset of the end record: the last signature whose comment length reaches the end.
std::expected<std::size_t, ZipError> find_end(std::string_view bytes) {
    if (bytes.size() < kEndSize) return std::unexpected(ZipError::NotZip);
    // The search covers only the last kEndSize + kMaxComment bytes. For example, a 100-byte file
    // is searched from offset 78 down to 0.
    const std::size_t lowest =
        bytes.size() > kEndSize + kMaxComment ? bytes.size() - kEndSize - kMaxComment : 0;
    // The scan runs backwards, so the last fitting signature wins. A signature counts only if its
    // comment length makes the record end exactly at the end of the bytes, so a stray signature
    // inside a comment is passed over unless its length field happens to fit.
    for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
        if (u32_at(bytes, at) == kEndSignature &&
            at + kEndSize + u16_at(bytes, at + 20) == bytes.size()) {
            return at;
        }
    }
    return std::unexpected(ZipError::NotZip);
}

std::uint32_t crc_of(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large data in pieces.
    while (!data.empty()) {
        // Pieces of at most 1u << 30 bytes stay within uInt's range.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), piece);
        data.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

// Inflates exactly `size` bytes: a stream that would give more is damaged, and inflating stops
// as soon as it passes `size`, so the output never holds more than that.
std::expected<std::string, ZipError> inflate_exactly(std::string_view input, std::size_t size) {
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or trailer, which is the form
    // ZIP stores.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected(ZipError::Unreadable);
    std::string out;
    out.reserve(size);
    std::array<char, 16384> buffer{};
    int status = Z_OK;
    std::size_t offered = 0;
    while (status != Z_STREAM_END) {
        // Input is handed over in pieces of at most 1u << 30 bytes, each one only after zlib has
        // used up the last.
        if (stream.avail_in == 0 && offered < input.size()) {
            const std::size_t piece = std::min<std::size_t>(input.size() - offered, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offered));
            stream.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        // One byte more than is still owed, so that a stream running past the size shows it.
        const std::size_t room = std::min(buffer.size(), size - out.size() + 1);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(room);
        status = ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = room - stream.avail_out;
        // An inflate error stops the loop with its status kept, and the check after the loop turns
        // it into Unreadable.
        if (status != Z_OK && status != Z_STREAM_END) break;
        // Producing more than is owed means the stream decodes past the declared size. For
        // example, with size 10 and 10 bytes already written, room is 1, and any byte produced
        // fails.
        if (produced > size - out.size()) {
            status = Z_DATA_ERROR;
            break;
        }
        out.append(buffer.data(), produced);
        // Nothing more to give and nothing produced: the stream is cut short.
        if (status == Z_OK && produced == 0 && stream.avail_in == 0 && offered == input.size()) {
            status = Z_BUF_ERROR;
            break;
        }
    }
    // Every exit from the loop passes through here, so zlib's state is released whether inflating
    // succeeded or failed.
    inflateEnd(&stream);
    // Reaching Z_STREAM_END with fewer bytes than declared is also a failure.
    if (status != Z_STREAM_END || out.size() != size) {
        return std::unexpected(ZipError::Unreadable);
    }
    return out;
}

}  // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(std::string_view bytes) {
    auto end = find_end(bytes);
    if (!end) return std::unexpected(end.error());
    // In the end record, +10 holds the total entry count, +12 the directory size and +16 the
    // directory offset.
    const std::size_t count = u16_at(bytes, *end + 10);
    const std::size_t directory_size = u32_at(bytes, *end + 12);
    const std::size_t directory_offset = u32_at(bytes, *end + 16);
    // The directory must end at or before the end record. Comparing against *end -
    // directory_offset avoids overflowing a sum of offset and size.
    if (directory_offset > *end || directory_size > *end - directory_offset) {
        return std::unexpected(ZipError::NotZip);
    }
    std::vector<ZipEntry> entries;
    // At most one entry per 46 directory bytes is reserved, so a large count in a small directory
    // does not reserve much memory.
    entries.reserve(std::min(count, directory_size / kCentralSize));
    std::size_t at = directory_offset;
    const std::size_t limit = directory_offset + directory_size;
    for (std::size_t i = 0; i < count; ++i) {
        // Each entry's fixed 46 bytes must lie inside the directory and start with the central
        // signature. A count larger than the directory can hold fails here.
        if (limit - at < kCentralSize || u32_at(bytes, at) != kCentralSignature) {
            return std::unexpected(ZipError::NotZip);
        }
        const std::size_t name_length = u16_at(bytes, at + 28);
        // These are the name, extra field and comment lengths. Only the name is kept, but all
        // three are skipped to reach the next entry.
        const std::size_t variable = name_length + u16_at(bytes, at + 30) + u16_at(bytes, at + 32);
        // limit - at is at least kCentralSize after the check above, so this subtraction cannot
        // wrap.
        if (limit - at - kCentralSize < variable) return std::unexpected(ZipError::NotZip);
        ZipEntry entry;
        entry.flags = u16_at(bytes, at + 8);
        entry.method = u16_at(bytes, at + 10);
        entry.crc32 = u32_at(bytes, at + 16);
        entry.compressed_size = u32_at(bytes, at + 20);
        entry.declared_size = u32_at(bytes, at + 24);
        entry.header_offset = u32_at(bytes, at + 42);
        entry.name.assign(bytes.substr(at + kCentralSize, name_length));
        entries.push_back(std::move(entry));
        at += kCentralSize + variable;
    }
    return ZipArchive(bytes, std::move(entries));
}

std::expected<std::string_view, ZipError> ZipArchive::data_of(const ZipEntry& entry) const {
    if (entry.flags & kEncrypted) return std::unexpected(ZipError::Unreadable);
    if (entry.method != kStored && entry.method != kDeflated) {
        return std::unexpected(ZipError::Unreadable);
    }
    const std::uint64_t header = entry.header_offset;
    // The local header is read on its own, and its name and extra lengths at +26 and +28 decide
    // where the data starts. These lengths may differ from the central directory's.
    if (header > bytes_.size() || bytes_.size() - header < kLocalSize ||
        u32_at(bytes_, header) != kLocalSignature) {
        return std::unexpected(ZipError::Unreadable);
    }
    const std::uint64_t start =
        header + kLocalSize + u16_at(bytes_, header + 26) + u16_at(bytes_, header + 28);
    // The comparison is done against bytes_.size() - start so that the sum start plus size is
    // never formed.
    if (start > bytes_.size() || bytes_.size() - start < entry.compressed_size) {
        return std::unexpected(ZipError::Unreadable);
    }
    return bytes_.substr(start, entry.compressed_size);
}

std::expected<ZipEntry, ZipError> ZipArchive::entry(std::size_t index) const {
    // The entry is returned only once data_of finds its bytes, so a damaged local header fails
    // here rather than later in read.
    if (index >= entries_.size()) return std::unexpected(ZipError::Unreadable);
    if (auto data = data_of(entries_[index]); !data) return std::unexpected(data.error());
    return entries_[index];
}

std::expected<std::string, ZipError> ZipArchive::read(const ZipEntry& entry,
                                                      std::size_t cap) const {
    auto data = data_of(entry);
    if (!data) return std::unexpected(data.error());
    // The declared size is checked against the cap before any data is read; data that then
    // differs from the declared size is damage, not a larger entry.
    if (entry.declared_size > cap) return std::unexpected(ZipError::TooLarge);
    const auto size = static_cast<std::size_t>(entry.declared_size);
    std::string out;
    if (entry.method == kStored) {
        // A stored entry is copied as is, so its compressed size must equal the declared size.
        if (data->size() != size) return std::unexpected(ZipError::Unreadable);
        out.assign(*data);
    } else {
        auto inflated = inflate_exactly(*data, size);
        if (!inflated) return std::unexpected(inflated.error());
        out = std::move(*inflated);
    }
    // The CRC is checked on the finished content for stored and deflated entries alike, and a
    // mismatch counts as Unreadable.
    if (crc_of(out) != entry.crc32) return std::unexpected(ZipError::Unreadable);
    return out;
}

}  // namespace karvo::core::zip

/*
 * Builds a zip archive in memory from named members, each compressed as raw deflate with zlib.
 * write_zip makes two passes. The first appends a local header, the name and the compressed data
 * for each member, and records the CRC-32, both sizes and the starting offset in a Written. The
 * second appends one central directory record per member from those records, and a closing end
 * record then points at the directory. All fields go out little-endian through put16 and put32,
 * and put_common writes the run of fields both header kinds share, so the two copies always agree.
 */
#include "core/codecs/zip_writer.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace karvo::core::zip {
namespace {

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kDosTime = 0;                        // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// The Unix mode sits in the upper 16 bits of the external attributes; octal 0100644 is a regular
// file with rw-r--r-- permissions.
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;
constexpr int kLevel = 6;

// Writes the low 16 bits least significant byte first, e.g. 0x1234 becomes the bytes 0x34, 0x12.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::string deflate_raw(std::string_view data) {
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate with no zlib header or trailer, which is the
    // form that zip method 8 stores.
    deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> buffer{};
    int status = Z_OK;
    // Each pass hands deflate an empty 16 KiB buffer and appends whatever it filled; the loop ends
    // at stream end or on a status other than OK or buffer error.
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = ::deflate(&stream, Z_FINISH);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    }
    deflateEnd(&stream);
    return out;
}

struct Written {
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// Local headers call this after the version-needed field, and central records after made-by and
// version-needed. Both therefore get the same flags, method, time, CRC, sizes and name length in
// the same order.
void put_common(std::string& out, const Written& w, std::string_view name) {
    put16(out, 0);  // flags
    put16(out, kMethodDeflate);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, w.crc);
    put32(out, w.compressed);
    put32(out, w.size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);  // extra field length
}

}  // namespace

std::string write_zip(const std::vector<ZipMember>& members) {
    std::string out;
    std::vector<Written> written;
    for (const auto& member : members) {
        Written w;
        // The checksum covers the uncompressed bytes and starts from 0, as zip readers compute it.
        w.crc = static_cast<std::uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef*>(member.data.data()),
                    static_cast<uInt>(member.data.size())));
        const std::string packed = deflate_raw(member.data);
        w.compressed = static_cast<std::uint32_t>(packed.size());
        w.size = static_cast<std::uint32_t>(member.data.size());
        // Taken before the header is appended, so it is where this member's local header begins;
        // the central record needs it to find the header.
        w.offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, kVersionNeeded);
        put_common(out, w, member.name);
        out += member.name;
        out += packed;
        written.push_back(w);
    }
    // The directory begins right after the last member's compressed data.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        put32(out, 0x02014b50);
        put16(out, kMadeByUnix);
        put16(out, kVersionNeeded);
        put_common(out, written[i], members[i].name);
        put16(out, 0);  // comment length
        put16(out, 0);  // disk number
        put16(out, 0);  // internal attributes
        put32(out, kRegularFile0644);
        put32(out, written[i].offset);
        out += members[i].name;
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
    // End record: two zero disk numbers, the entry count on this disk and in total (equal, since
    // there is one disk), directory size and offset, and a zero comment length.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

}  // namespace karvo::core::zip

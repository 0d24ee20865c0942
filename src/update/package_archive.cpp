/*
 * Extracts the karvo executable from a gzip-compressed tar package held in memory. gunzip_capped
 * inflates one or more gzip members, up to a byte cap. find_executable_entry then walks the
 * 512-byte tar headers, checking each size against the data left, until it finds a regular file
 * whose last path part is karvo. Any malformed header, a truncated stream, or an end-of-archive
 * block before that entry gives the bool error.
 */
#include "src/update/package_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

constexpr std::size_t kBlock = 512;

// A header text field: up to its first NUL, invalid UTF-8 replaced.
std::string header_text(std::string_view block, std::size_t offset, std::size_t length) {
    std::string_view field = block.substr(offset, length);
    field = field.substr(0, field.find('\0'));
    return core::to_valid_utf8(field);
}

// The size field: trimmed, an optional "+", then octal digits only.
std::optional<std::uint64_t> header_size(std::string_view block) {
    // The size field is the 12 bytes at offset 124 of the header; for example "00000001750" reads
    // as 1000.
    const std::string text = header_text(block, 124, 12);
    std::string_view digits = core::trim_white_space(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : digits) {
        if (c < '0' || c > '7') return std::nullopt;
        // Twelve octal digits at most fit the field, so this never overflows.
        size = size * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return size;
}

bool all_zero(std::string_view block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

std::string_view last_part(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::expected<std::string, bool> gunzip_capped(std::string_view gzip, std::size_t cap) {
    std::string out;
    z_stream stream{};
    // 16 + window bits: gzip framing only.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(false);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::array<char, 65536> buffer{};
    bool ok = true;
    while (out.size() < cap) {
        // Output past the cap is never produced; reaching the cap ends the loop with what has been
        // inflated so far.
        const std::size_t room = std::min(buffer.size(), cap - out.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(room);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        // room minus avail_out is the number of bytes inflate wrote in this round.
        out.append(buffer.data(), room - stream.avail_out);
        if (status == Z_STREAM_END) {
            // Another member may follow; trailing bytes that are not one end the stream.
            if (stream.avail_in == 0) break;
            // Resetting lets the next gzip member inflate onto the same output.
            if (inflateReset(&stream) != Z_OK) {
                ok = false;
                break;
            }
            continue;
        }
        if (status != Z_OK) {
            ok = false;
            break;
        }
        // All input consumed while the buffer still had room means inflate wanted more bytes than
        // exist.
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            ok = false;  // the input ended inside a member
            break;
        }
    }
    inflateEnd(&stream);
    if (!ok) return std::unexpected(false);
    return out;
}

std::expected<std::string_view, bool> find_executable_entry(std::string_view tar,
                                                            std::size_t entry_cap) {
    std::size_t offset = 0;
    while (true) {
        // The size test comes first so that tar.size() - kBlock cannot wrap below zero.
        if (tar.size() < kBlock || offset > tar.size() - kBlock) return std::unexpected(false);
        const std::string_view block = tar.substr(offset, kBlock);
        // An all-zero block marks the archive's end, so reaching one means there is no executable
        // entry.
        if (all_zero(block)) return std::unexpected(false);
        const std::optional<std::uint64_t> size = header_size(block);
        if (!size || *size > entry_cap) return std::unexpected(false);
        std::string name = header_text(block, 0, 100);
        const std::string prefix = header_text(block, 345, 155);
        // The ustar prefix at offset 345 holds the leading directories of a long name.
        if (!prefix.empty()) name = prefix + "/" + name;
        const std::size_t data_start = offset + kBlock;
        if (*size > tar.size() - data_start) return std::unexpected(false);
        const char type = block[156];
        // Type NUL or '0' is a regular file; "pkg/bin/karvo" matches, while "karvo.sig" does not.
        if ((type == '\0' || type == '0') && last_part(name) == "karvo") {
            return tar.substr(data_start, static_cast<std::size_t>(*size));
        }
        // The size is at most the entry cap, so rounding it up cannot overflow.
        const std::size_t padded = (static_cast<std::size_t>(*size) + kBlock - 1) / kBlock * kBlock;
        if (padded > tar.size() - data_start) return std::unexpected(false);
        // A 1000-byte entry fills two 512-byte blocks, so padded is 1024 and the next header
        // starts right after them.
        offset = data_start + padded;
    }
}

std::expected<std::string, bool> unpack_executable(std::string_view package) {
    auto tar = gunzip_capped(package);
    // Input shorter than one header block cannot hold an entry.
    if (!tar || tar->size() < kBlock) return std::unexpected(false);
    auto entry = find_executable_entry(*tar);
    if (!entry) return std::unexpected(false);
    return std::string(*entry);
}

}  // namespace karvo

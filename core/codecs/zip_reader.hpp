#pragma once

// Reads zip archives held in memory: stored and deflated entries only, never a file path. Every
// offset and length comes from the archive and is checked against its bytes before use.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::core::zip {

enum class ZipError : std::uint8_t {
    NotZip,      // no end record, or a directory that does not fit the bytes
    Unreadable,  // an entry that cannot be opened or read, whose data differs from its
                 // declared size, or whose checksum fails
    TooLarge,    // an entry that declares more than the caller's cap
};

// One entry as the central directory describes it. `name` holds the raw bytes (a NUL stays
// visible).
struct ZipEntry {
    std::string name;
    std::uint64_t declared_size = 0;  // uncompressed
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t header_offset = 0;
};

class ZipArchive {
  public:
    // Reads the end record and the central directory; the bytes must outlive the archive.
    static std::expected<ZipArchive, ZipError> open(std::string_view bytes);

    std::size_t size() const { return entries_.size(); }

    // The entry at `index` after checking that it can be read: a local header that fits, not
    // encrypted, stored or deflated.
    std::expected<ZipEntry, ZipError> entry(std::size_t index) const;

    // The entry's data, inflated, its size and checksum checked. A declared size over `cap`
    // gives TooLarge before anything is read; data longer or shorter than declared is
    // Unreadable, and inflating stops as soon as it passes the declared size, so that no more
    // than the declared size is ever held.
    std::expected<std::string, ZipError> read(const ZipEntry& entry, std::size_t cap) const;

  private:
    ZipArchive(std::string_view bytes, std::vector<ZipEntry> entries)
        : bytes_(bytes), entries_(std::move(entries)) {}

    std::expected<std::string_view, ZipError> data_of(const ZipEntry& entry) const;

    std::string_view bytes_;
    std::vector<ZipEntry> entries_;
};

}  // namespace karvo::core::zip

#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace karvo {

inline constexpr std::size_t kUnpackedCap = 268435456;    // 256 MiB of tar
inline constexpr std::size_t kExecutableCap = 134217728;  // 128 MiB for any one entry

// The decompressed bytes of a gzip stream, members one after another, at most `cap` bytes:
// what lies beyond the cap is not read. False for a stream that does not decode.
std::expected<std::string, bool> gunzip_capped(std::string_view gzip,
                                               std::size_t cap = kUnpackedCap);

// The data of the first regular-file entry of a tar whose last path part is "karvo". False
// when there is none or the archive is malformed: a size that is not octal or exceeds
// `entry_cap` (checked on every entry walked), data or a header past the end.
std::expected<std::string_view, bool> find_executable_entry(std::string_view tar,
                                                            std::size_t entry_cap = kExecutableCap);

// Both steps: the executable carried by a release package, or false ("archive").
std::expected<std::string, bool> unpack_executable(std::string_view package);

}  // namespace karvo

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

namespace karvo {

// An accepted image: its type from the leading bytes and, when the header gives it, its size.
struct ImageInfo {
    std::string_view mime;  // "image/png", "image/jpeg", "image/webp" or "image/x-icon"
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;  // present exactly when width is
    friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

enum class SniffError : std::uint8_t { Empty, TooLarge, SvgRefused, UnsupportedImage };

// "empty", "too_large", "svg_refused", "unsupported_image".
std::string_view sniff_error_code(SniffError error);

// Byte limits callers pass.
inline constexpr std::size_t kIconByteLimit = 262'144;
inline constexpr std::size_t kBackgroundByteLimit = 8'388'608;

// The one gate for image bytes from outside: PNG, JPEG, WebP or ICO by signature, whatever the
// declared content type; SVG is recognised only to be refused. Data of exactly `limit` bytes
// is accepted. Reads only within the data.
std::expected<ImageInfo, SniffError> sniff_image(std::string_view bytes, std::size_t limit);

// The largest entry of a complete ICO directory of `count` entries (a stored 0 reads as 256;
// a later entry wins a tie).
std::pair<std::uint32_t, std::uint32_t> pick_largest_ico_entry(std::string_view bytes,
                                                               std::size_t count);

// The canvas size in the four bytes after a VP8L signature: 14 bits each, plus one.
std::pair<std::uint32_t, std::uint32_t> vp8l_size(std::string_view four_bytes);

}  // namespace karvo

/*
 * Identifies PNG, JPEG, WebP and ICO images from their leading bytes and reads pixel dimensions
 * from their headers without decoding any pixels. sniff_image checks emptiness and the size limit,
 * then tests signatures in a fixed order and passes the bytes to the matching format reader.
 * Anything unrecognised goes to an SVG check, so SVG is reported as refused rather than
 * unsupported. A format reader gives the MIME type with unknown dimensions when the header is too
 * short to hold them. The byte readers check no bounds; the callers here check lengths first.
 */
#include "src/fetch/image_sniff.hpp"

#include <algorithm>
#include <string>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

std::uint32_t byte_at(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}
std::uint32_t be16(std::string_view b, std::size_t i) {
    return (byte_at(b, i) << 8) | byte_at(b, i + 1);
}
std::uint32_t be32(std::string_view b, std::size_t i) {
    return (be16(b, i) << 16) | be16(b, i + 2);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
    return byte_at(b, i) | (byte_at(b, i + 1) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t i) {
    return le16(b, i) | (byte_at(b, i + 2) << 16);
}

ImageInfo sized(std::string_view mime, std::uint32_t w, std::uint32_t h) {
    return ImageInfo{mime, w, h};
}

ImageInfo sniff_png(std::string_view b) {
    // Width and height are the big-endian words at 16 and 20, inside the IHDR chunk that follows
    // the 8-byte signature and the 4-byte chunk length.
    if (b.size() >= 24 && b.substr(12, 4) == "IHDR") {
        return sized("image/png", be32(b, 16), be32(b, 20));
    }
    return ImageInfo{"image/png", std::nullopt, std::nullopt};
}

// Start-of-frame markers are 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC, which share that range but
// carry no frame size.
bool is_start_of_frame(std::uint32_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

ImageInfo sniff_jpeg(std::string_view b) {
    const std::size_t n = b.size();
    // The walk begins after the two-byte start marker and ends, with the size unknown, when the
    // byte at i is not 0xFF or fewer than four bytes are left.
    std::size_t i = 2;
    while (i + 4 <= n && byte_at(b, i) == 0xFF) {
        const std::uint32_t m = byte_at(b, i + 1);
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (m == 0xFF) {
            i += 1;
            continue;
        }
        // Standalone markers (0xD0 to 0xD9 and 0x01) have no length field.
        if ((m >= 0xD0 && m <= 0xD9) || m == 0x01) {
            i += 2;
            continue;
        }
        const std::uint32_t len = be16(b, i + 2);
        if (is_start_of_frame(m)) {
            // After the marker and two-byte length come one precision byte, then the height at i+5
            // and the width at i+7, so the call swaps them into width-first order.
            if (i + 9 <= n) return sized("image/jpeg", be16(b, i + 7), be16(b, i + 5));
            break;
        }
        // The length counts itself but not the two marker bytes, hence the +2.
        i += len + 2;
    }
    return ImageInfo{"image/jpeg", std::nullopt, std::nullopt};
}

ImageInfo sniff_webp(std::string_view b) {
    // sniff_image passes at least 16 bytes, so the chunk tag at 12 is always present.
    const std::string_view chunk = b.substr(12, 4);
    const std::size_t n = b.size();
    // VP8X stores width-1 and height-1 as 24-bit little-endian values at 24 and 27.
    if (chunk == "VP8X" && n >= 30) return sized("image/webp", 1 + le24(b, 24), 1 + le24(b, 27));
    if (chunk == "VP8L" && n >= 25) {
        const auto [w, h] = vp8l_size(b.substr(21, 4));
        return sized("image/webp", w, h);
    }
    // Lossy VP8 keeps 14-bit dimensions at 26 and 28, and the top two bits of each word are masked
    // off.
    if (chunk == "VP8 " && n >= 30) {
        return sized("image/webp", le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
    }
    return ImageInfo{"image/webp", std::nullopt, std::nullopt};
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

SniffError svg_or_unsupported(std::string_view b) {
    const std::string text = core::ascii_lowercase(core::to_valid_utf8(b.substr(0, 1024)));
    std::string_view rest = text;
    while (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
    // Leading white space after the marks goes; trailing white space cannot change the verdict.
    rest = core::trim_white_space(rest);
    // Fewer than four characters left cannot start "<svg".
    if (rest.size() < 4) return SniffError::UnsupportedImage;
    if (rest.starts_with("<svg")) return SniffError::SvgRefused;
    // "<?xml version='1.0'?>\n<svg ...>" is SvgRefused, but an XML text without "<svg" in its
    // first 1024 bytes is UnsupportedImage.
    if (rest.starts_with("<?xml") && rest.find("<svg", 5) != std::string_view::npos) {
        return SniffError::SvgRefused;
    }
    return SniffError::UnsupportedImage;
}

}  // namespace

std::string_view sniff_error_code(SniffError error) {
    switch (error) {
        case SniffError::Empty:
            return "empty";
        case SniffError::TooLarge:
            return "too_large";
        case SniffError::SvgRefused:
            return "svg_refused";
        case SniffError::UnsupportedImage:
            return "unsupported_image";
    }
    // Reached only for a value outside the four named ones.
    return "unsupported_image";
}

std::pair<std::uint32_t, std::uint32_t> pick_largest_ico_entry(std::string_view bytes,
                                                               std::size_t count) {
    std::pair<std::uint32_t, std::uint32_t> best{0, 0};
    std::uint64_t best_area = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // Entries are 16 bytes each after the 6-byte directory header; only their first two bytes,
        // width and height, are read.
        const std::size_t at = 6 + 16 * k;
        if (at + 2 > bytes.size()) break;
        // A stored 0 means 256 pixels.
        const std::uint32_t w = byte_at(bytes, at) == 0 ? 256 : byte_at(bytes, at);
        const std::uint32_t h = byte_at(bytes, at + 1) == 0 ? 256 : byte_at(bytes, at + 1);
        const std::uint64_t area = std::uint64_t{w} * h;
        // Ties go to the later entry, so entries of 16x16, 32x32 and 0x0 pick 256x256; a count of
        // 0 gives 0x0.
        if (k == 0 || area >= best_area) {
            best = {w, h};
            best_area = area;
        }
    }
    return best;
}

std::pair<std::uint32_t, std::uint32_t> vp8l_size(std::string_view four_bytes) {
    const std::uint32_t b0 = byte_at(four_bytes, 0);
    const std::uint32_t b1 = byte_at(four_bytes, 1);
    const std::uint32_t b2 = byte_at(four_bytes, 2);
    const std::uint32_t b3 = byte_at(four_bytes, 3);
    // Width-1 is the low 14 bits and height-1 the next 14 bits of the little-endian word, so bytes
    // FF 00 00 00 give a width of 256 and a height of 1.
    return {1 + (b0 + 256 * (b1 & 0x3F)), 1 + ((b1 >> 6) + 4 * b2 + 1024 * (b3 & 0x0F))};
}

std::expected<ImageInfo, SniffError> sniff_image(std::string_view bytes, std::size_t limit) {
    const std::size_t n = bytes.size();
    if (n == 0) return std::unexpected(SniffError::Empty);
    // The limit is checked before any signature, so an oversized image is TooLarge whatever its
    // format.
    if (n > limit) return std::unexpected(SniffError::TooLarge);
    if (n >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
        return sniff_png(bytes);
    }
    if (n >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return sniff_jpeg(bytes);
    if (n >= 16 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        return sniff_webp(bytes);
    }
    // An ICO header is two zero bytes, a little-endian type of 1, then a little-endian entry count
    // at offset 4.
    if (n >= 4 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4)) {
        if (n < 6) return std::unexpected(SniffError::UnsupportedImage);
        const std::size_t count = le16(bytes, 4);
        // 1 to 64 entries are accepted, and all their 16-byte records must fit: 3 entries need at
        // least 54 bytes.
        if (count < 1 || count > 64 || n < 6 + 16 * count) {
            return std::unexpected(SniffError::UnsupportedImage);
        }
        const auto [w, h] = pick_largest_ico_entry(bytes, count);
        return sized("image/x-icon", w, h);
    }
    // Every input that matched no signature, text included, ends up here.
    return std::unexpected(svg_or_unsupported(bytes));
}

}  // namespace karvo

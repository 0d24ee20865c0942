/*
 * Checks sniff_image against hand-built byte strings. Each case pairs an input and a size limit
 * with either the detected MIME type (with width and height when known) or a SniffError. Small
 * builders (bytes, png, webp, ico) lay out headers byte by byte, so a case can put a field just
 * inside or just past the end of the data. A second test feeds cut and randomly damaged copies of
 * valid samples so that AddressSanitizer can catch reads past the end. The last test checks that
 * icon_hash gives lower-case SHA-256 hex.
 */
#include "src/fetch/image_sniff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/fetch/icon_hash.hpp"

namespace karvo {
namespace {

// Each int becomes one char, so values 0 to 255 give that raw byte, including 0 and bytes above
// 0x7F.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

const std::string kPngSig = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

// After the signature come an IHDR length of 13, the chunk name, width and height as big-endian
// 32-bit values, and five more IHDR bytes, with no CRC; png(1, 2) is 8 + 4 + 4 + 8 + 5 = 29 bytes.
std::string png(std::uint32_t w, std::uint32_t h) {
    std::string out = kPngSig + bytes({0, 0, 0, 13}) + "IHDR";
    for (std::uint32_t v : {w, h}) {
        out += bytes({int(v >> 24) & 0xFF, int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF});
    }
    return out + bytes({8, 6, 0, 0, 0});
}

// The RIFF size field stays zero, yet the cases still expect image/webp. VP8X stores width and
// height minus one in 24 little-endian bits, so FF FF FF gives 16777216 and 0F 00 00 gives 16.
// VP8L packs 14-bit fields after 0x2F, so 3F 40 01 00 reads as 0x0001403F, which gives 63 + 1 = 64
// by 5 + 1 = 6.
std::string webp(const std::string& chunk, const std::string& payload) {
    return "RIFF" + bytes({0, 0, 0, 0}) + "WEBP" + chunk + payload;
}

// When count is given, it replaces the header's entry count without adding entries, so a header
// can promise more entries than follow.
std::string ico(std::initializer_list<std::pair<int, int>> entries, int count = -1) {
    const int c = count < 0 ? static_cast<int>(entries.size()) : count;
    // Reserved word 0, type 1 (icon), then the entry count little-endian: 65 becomes 65, 0.
    std::string out = bytes({0, 0, 1, 0, c & 0xFF, c >> 8});
    for (const auto& [w, h] : entries) {
        // One 16-byte directory entry: width, height, colour count, reserved, one plane, 32 bits
        // per pixel, then zero size and offset. A width or height of 0 counts as 256, as the
        // largest-wins case shows.
        out += bytes({w, h, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    return out;
}

// result holds the whole expected outcome, so one EXPECT_EQ checks the type, both sizes and the
// error together.
struct SniffCase {
    const char* name;
    std::string data;
    std::size_t limit;
    std::expected<ImageInfo, SniffError> result;
};

// The type with no known size, as when the header ends before the size fields.
ImageInfo info(std::string_view mime) {
    return ImageInfo{mime, std::nullopt, std::nullopt};
}
ImageInfo info(std::string_view mime, std::uint32_t w, std::uint32_t h) {
    return ImageInfo{mime, w, h};
}
std::unexpected<SniffError> fails(SniffError e) {
    return std::unexpected(e);
}

TEST(SniffImage, Cases) {
    // APP0 of length 4, DHT of length 3, then SOF0 of length 17 with precision 8, height 0x0120 =
    // 288 and width 0x0280 = 640, which gives 640 by 288.
    const std::string jpeg_sof0 =
        bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4,  'J', 'F',  0xFF, 0xC4, 0,    3,
               0xAA, 0xFF, 0xFF, 0xC0, 0, 17, 8,   0x01, 0x20, 0x02, 0x80, 3});
    // RST0 and TEM have no length field, so the walk steps over them two bytes at a time to reach
    // SOF2, whose height is 10 and width 20.
    const std::string jpeg_sof2 =
        bytes({0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xC2, 0, 17, 8, 0, 10, 0, 20});
    // The upper-case tag is still refused, so the SVG check ignores case.
    const std::string svg_upper = "<SVG xmlns='http://www.w3.org/2000/svg'></SVG>";
    // The <svg> tag starts at offset 21 + 1100 = 1121, past byte 1024, so this case expects
    // UnsupportedImage, not SvgRefused.
    const std::string late_svg = "<?xml version='1.0'?>" + std::string(1100, ' ') + "<svg>";
    // The size limit is checked before any format: an 11-byte SVG with limit 4 gives TooLarge, not
    // SvgRefused, and a PNG exactly at its limit passes. A PNG cut to 23 bytes ends one byte short
    // of its height, so only the type is known. A JPEG segment length of 0 does not carry the walk
    // to the SOF1 segment, so no size is reported. The VP8 width 0xC280 loses its top two bits,
    // which gives 640. An ICO tie on area (32 by 16 against 16 by 32) goes to the later entry.
    const SniffCase cases[] = {
        {"empty with limit 0", "", 0, fails(SniffError::Empty)},
        {"at the limit", png(1, 2), png(1, 2).size(), info("image/png", 1, 2)},
        {"one byte over the limit", png(1, 2), png(1, 2).size() - 1, fails(SniffError::TooLarge)},
        {"oversized svg is too large", "<svg></svg>", 4, fails(SniffError::TooLarge)},
        {"one byte", "x", 100, fails(SniffError::UnsupportedImage)},
        {"two bytes", bytes({0xFF, 0xD8}), 100, fails(SniffError::UnsupportedImage)},
        {"png with size", png(64, 32), 1000, info("image/png", 64, 32)},
        {"png signature only", kPngSig, 1000, info("image/png")},
        {"png of 23 bytes", png(1, 1).substr(0, 23), 1000, info("image/png")},
        {"png without IHDR first", kPngSig + bytes({0, 0, 0, 13}) + "IDAT" + std::string(8, 'x'),
         1000, info("image/png")},
        {"jpeg marker alone", bytes({0xFF, 0xD8, 0xFF}), 100, info("image/jpeg")},
        {"jpeg with APP0 and DHT before SOF0", jpeg_sof0, 100, info("image/jpeg", 640, 288)},
        {"progressive jpeg after restart and TEM markers", jpeg_sof2, 100,
         info("image/jpeg", 20, 10)},
        {"jpeg walk meets a non-marker", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0x12, 0xC0, 0, 0}),
         100, info("image/jpeg")},
        {"jpeg cut short before SOF", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 40, 1, 2, 3}), 100,
         info("image/jpeg")},
        {"jpeg SOF cut short", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0}), 100,
         info("image/jpeg")},
        {"jpeg zero length segment moves on by two",
         bytes({0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 0xFF, 0xC1, 0, 11, 8, 0, 5, 0, 6}), 100,
         info("image/jpeg")},
        {"webp VP8X", webp("VP8X", bytes({10, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0})),
         1000, info("image/webp", 16777216, 16)},
        {"webp VP8L zero", webp("VP8L", bytes({5, 0, 0, 0, 0x2F, 0, 0, 0, 0})), 1000,
         info("image/webp", 1, 1)},
        {"webp VP8L fields", webp("VP8L", bytes({5, 0, 0, 0, 0x2F, 0x3F, 0x40, 0x01, 0x00})), 1000,
         info("image/webp", 64, 6)},
        {"webp VP8 lossy",
         webp("VP8 ", bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xC2, 0x40, 0x01})), 1000,
         info("image/webp", 640, 320)},
        {"webp unknown chunk", webp("ALPH", std::string(20, '\0')), 1000, info("image/webp")},
        {"webp VP8X too short", webp("VP8X", std::string(10, '\0')), 1000, info("image/webp")},
        {"ico largest wins with 0 as 256", ico({{16, 16}, {0, 0}, {48, 48}}), 1000,
         info("image/x-icon", 256, 256)},
        {"ico tie goes to the later", ico({{32, 16}, {16, 32}}), 1000,
         info("image/x-icon", 16, 32)},
        {"ico with 0 entries", ico({}, 0), 1000, fails(SniffError::UnsupportedImage)},
        {"ico with 65 entries", ico({{1, 1}}, 65), 100000, fails(SniffError::UnsupportedImage)},
        {"ico directory cut short", ico({{16, 16}, {32, 32}}).substr(0, 30), 1000,
         fails(SniffError::UnsupportedImage)},
        {"ico header of 5 bytes", bytes({0, 0, 1, 0, 1}), 1000,
         fails(SniffError::UnsupportedImage)},
        {"cursor file", bytes({0, 0, 2, 0, 1, 0}) + std::string(16, '\x10'), 1000,
         fails(SniffError::UnsupportedImage)},
        {"svg upper case", svg_upper, 1000, fails(SniffError::SvgRefused)},
        {"svg after white space", " \r\n\t<svg>", 1000, fails(SniffError::SvgRefused)},
        {"svg after byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF<svg>", 1000,
         fails(SniffError::SvgRefused)},
        {"svg after xml declaration", "<?xml version='1.0'?>\n<svg/>", 1000,
         fails(SniffError::SvgRefused)},
        {"byte-order mark after white space", " \xEF\xBB\xBF<svg>", 1000,
         fails(SniffError::UnsupportedImage)},
        {"svg tag after byte 1024", late_svg, 10000, fails(SniffError::UnsupportedImage)},
        {"comment first", "<!-- x --><svg>", 1000, fails(SniffError::UnsupportedImage)},
        {"doctype first", "<!DOCTYPE svg><svg>", 1000, fails(SniffError::UnsupportedImage)},
        {"gif", "GIF89a\x01\x00\x01\x00", 1000, fails(SniffError::UnsupportedImage)},
        {"bmp", "BM" + std::string(30, '\0'), 1000, fails(SniffError::UnsupportedImage)},
        {"avif", bytes({0, 0, 0, 0x1C}) + "ftypavif" + std::string(8, '\0'), 1000,
         fails(SniffError::UnsupportedImage)},
        {"html", "<!doctype html><html></html>", 1000, fails(SniffError::UnsupportedImage)},
    };
    // The case name goes into the failure message, since every case shares this one assertion.
    for (const SniffCase& c : cases) EXPECT_EQ(sniff_image(c.data, c.limit), c.result) << c.name;
}

TEST(SniffImage, ErrorCodes) {
    EXPECT_EQ(sniff_error_code(SniffError::Empty), "empty");
    EXPECT_EQ(sniff_error_code(SniffError::TooLarge), "too_large");
    EXPECT_EQ(sniff_error_code(SniffError::SvgRefused), "svg_refused");
    EXPECT_EQ(sniff_error_code(SniffError::UnsupportedImage), "unsupported_image");
}

TEST(SniffImage, RandomAndTruncatedInputStayInBounds) {
    // One sample per format, so cuts and flips land inside each parser's fields.
    const std::string samples[] = {
        png(5, 6),
        bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 2, 3}),
        webp("VP8X", std::string(18, '\x7F')),
        webp("VP8L", std::string(9, '\xFF')),
        webp("VP8 ", std::string(18, '\x33')),
        ico({{16, 16}, {32, 32}}),
        "\xEF\xBB\xBF <?xml?><svg>",
    };
    for (const std::string& s : samples) {
        // Every prefix length from 0 to the full size, so each field is cut at every byte.
        for (std::size_t cut = 0; cut <= s.size(); ++cut) {
            // Truncated data of the exact length: ASan reports any read past it.
            const std::string piece = s.substr(0, cut);
            (void)sniff_image(std::string_view(piece), kIconByteLimit);
        }
    }
    // The fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(120);
    for (int round = 0; round < 5000; ++round) {
        std::string data = samples[rng() % std::size(samples)];
        for (int flips = 0; flips < 4; ++flips) {
            // Up to four bytes get random values; the same index may be hit twice.
            if (!data.empty()) data[rng() % data.size()] = static_cast<char>(rng() % 256);
        }
        // Then the data is cut to a random length from 0 to its full size.
        data.resize(rng() % (data.size() + 1));
        (void)sniff_image(data, kIconByteLimit);
    }
}

TEST(IconHash, LowerCaseSha256Hex) {
    // The empty-string and "abc" digests are the standard SHA-256 test vectors; the 1000-byte
    // input checks for 64 lower-case hex digits.
    EXPECT_EQ(icon_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(icon_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string h = icon_hash(std::string(1000, '\0'));
    EXPECT_EQ(h.size(), 64u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace karvo

// Draws the favicon family: the rosette of twelve ellipses (the O of the wordmark) as 8-bit
// RGBA PNGs, and the ICO that holds the 16, 32 and 48 pixel ones. web/images/ holds its
// committed output. Usage: favicons <output folder>

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Channel values on the 0 to 255 scale, kept as doubles so draw can blend them before rounding.
struct Rgb {
    double r, g, b;
};

// kTeal inks the light favicons and the touch icons, kPaleTeal the dark-mode favicons; kGround is
// the opaque backdrop of the touch icons.
constexpr Rgb kTeal{0x33, 0x5d, 0x68};
constexpr Rgb kPaleTeal{0x9c, 0xc3, 0xcc};
constexpr Rgb kGround{0xf6, 0xf4, 0xef};

// Twelve ellipses of radii 71 and 32 about one centre, turned in steps of 15 degrees.
constexpr double kMajor = 71.0;
constexpr double kMinor = 32.0;
// Twelve turns of 15 degrees reach 165 degrees; an ellipse turned by 180 degrees looks the same,
// so together they cover the full circle.
constexpr int kEllipses = 12;

// Distance (first-order estimate) from a point to the outline of ellipse k, in rosette units.
double outline_distance(double x, double y, int k) {
    // Rotating the point by minus the ellipse's angle makes the ellipse axis aligned, with u along
    // the major axis.
    const double angle = k * 15.0 * M_PI / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double u = c * x + s * y;
    const double v = -s * x + c * y;
    // g is zero on the outline and negative inside; |g| over the length of its gradient estimates
    // the distance. Example, k = 0, point (81, 0): 0.302 / 0.0321 ≈ 9.4 units against a true 10.
    // The gradient vanishes only at the centre.
    const double g = (u * u) / (kMajor * kMajor) + (v * v) / (kMinor * kMinor) - 1.0;
    const double gu = 2.0 * u / (kMajor * kMajor);
    const double gv = 2.0 * v / (kMinor * kMinor);
    const double slope = std::sqrt(gu * gu + gv * gv);
    return slope > 0 ? std::fabs(g) / slope : 1e9;
}

// RGBA rows of a size × size picture. `span` is the share of the picture the rosette's
// width takes; an opaque ground is painted when `ground` is set.
std::vector<std::uint8_t> draw(int size, Rgb ink, double span, bool ground) {
    const double scale = span * size / (2.0 * kMajor);  // pixels per rosette unit
    // The stroke reaches size / 220 pixels either side of the outline, never under 0.35 pixels,
    // converted to rosette units. Example: size 32 and span 0.94 give scale ≈ 0.212, so half_width
    // ≈ 0.35 / 0.212 ≈ 1.65 units.
    const double half_width = std::max(size / 220.0, 0.35) / scale;
    // Coverage is the share of a 4 × 4 grid of sub-pixel points that falls on a stroke.
    constexpr int kSamples = 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples - size / 2.0) / scale;
                    const double y = (py + (sy + 0.5) / kSamples - size / 2.0) / scale;
                    for (int k = 0; k < kEllipses; ++k) {
                        if (outline_distance(x, y, k) <= half_width) {
                            // Breaking here keeps overlapping ellipses from counting one sample
                            // twice, so cover stays within 0..1.
                            ++inside;
                            break;
                        }
                    }
                }
            }
            const double cover = static_cast<double>(inside) / (kSamples * kSamples);
            auto* out = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
            // With a ground the colour moves from ground toward ink by the coverage; without one
            // it stays pure ink and the coverage goes into alpha instead, e.g. 6 of 16 samples
            // give alpha 96.
            const auto mix = [&](double a, double b) {
                return static_cast<std::uint8_t>(std::lround(ground ? b + (a - b) * cover : a));
            };
            out[0] = mix(ink.r, kGround.r);
            out[1] = mix(ink.g, kGround.g);
            out[2] = mix(ink.b, kGround.b);
            out[3] = ground ? 255 : static_cast<std::uint8_t>(std::lround(255 * cover));
        }
    }
    return pixels;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The length counts only the data, while the CRC covers the type letters and the data, as PNG
// requires.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Each row gets a leading filter byte of 0 (no filter), then all rows go zlib-compressed into one
// IDAT chunk.
std::string png(int size, const std::vector<std::uint8_t>& rgba) {
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y) * size * 4]),
                   static_cast<std::size_t>(size) * 4);
    }
    // compressBound sizes the buffer for the worst case; compress2 writes the real length back,
    // which the resize keeps.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    packed.resize(packed_size);
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(size));
    put32(ihdr, static_cast<std::uint32_t>(size));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

// Writes the low 16 bits little-endian; ico writes its 32-bit fields as two such halves, low half
// first.
void put16le(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// The entries carry the PNG bytes unchanged: a six-byte header (reserved 0, type 1, image count),
// one 16-byte directory entry per image, then the images in the same order.
std::string ico(const std::vector<std::pair<int, std::string>>& images) {
    std::string out;
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, static_cast<std::uint32_t>(images.size()));
    // Example: with three images the first starts at byte 54, and each next one at the previous
    // offset plus its length.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [size, bytes] : images) {
        out.push_back(static_cast<char>(size));
        out.push_back(static_cast<char>(size));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16le(out, 1);   // planes
        put16le(out, 32);  // bits per pixel
        const auto length = static_cast<std::uint32_t>(bytes.size());
        put16le(out, length & 0xffff);
        put16le(out, length >> 16);
        put16le(out, offset & 0xffff);
        put16le(out, offset >> 16);
        offset += length;
    }
    for (const auto& image : images) out += image.second;
    return out;
}

// False when the file could not be opened or a write failed.
bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: favicons <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "favicons: %s\n", ec.message().c_str());
        return 1;
    }
    constexpr double kIconSpan = 0.94;   // transparent favicons: the rosette fills the square
    constexpr double kTouchSpan = 0.66;  // opaque squares keep a margin
    const auto light = [&](int size) { return png(size, draw(size, kTeal, kIconSpan, false)); };
    const auto dark = [&](int size) { return png(size, draw(size, kPaleTeal, kIconSpan, false)); };
    const auto touch = [&](int size) { return png(size, draw(size, kTeal, kTouchSpan, true)); };

    // Drawn once so the ICO holds the same 16 and 32 pixel bytes as the standalone PNG files.
    const std::string light16 = light(16);
    const std::string light32 = light(32);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"favicon-16x16.png", light16},
        {"favicon-32x32.png", light32},
        {"favicon-16x16-dark.png", dark(16)},
        {"favicon-32x32-dark.png", dark(32)},
        {"favicon.ico", ico({{16, light16}, {32, light32}, {48, light(48)}})},
        {"apple-touch-icon.png", touch(180)},
        {"apple-touch-icon-167x167.png", touch(167)},
        {"apple-touch-icon-152x152.png", touch(152)},
        {"apple-touch-icon-120x120.png", touch(120)},
        {"icon-192.png", touch(192)},
        {"icon-512.png", touch(512)},
    };
    // All images are built before the first write; a failing write stops here and leaves files
    // already written in place.
    for (const auto& [name, bytes] : files) {
        if (!write(folder / name, bytes)) {
            std::fprintf(stderr, "favicons: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}

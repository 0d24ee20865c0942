// Writes the twelve built-in background pattern images (a light and a dark one for each of arcs,
// ellipses, contours, moire, flow and paper) into the folder given as the only argument.
// The output is deterministic: the committed files under web/skins/patterns/ are this tool's
// output, and a test regenerates them and compares.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The frame size, matching the viewBox written by frame_start; patterns use it to normalise
// coordinates and to bound their loops.
constexpr double kWidth = 1600;
constexpr double kHeight = 1000;
constexpr double kPi = 3.14159265358979323846;

// A number rounded to `digits` decimals, without trailing zeros ("12", "12.5", "-0.25").
std::string num(double value, int digits = 1) {
    // The sign is split off first so that division and remainder work on a non-negative count of
    // 10^-digits steps. Example: 3.04 at 2 digits is 304, giving "3" and fraction 4, padded to
    // "04": "3.04"; 12.5 gives 1250 and fraction 50, trimmed to "12.5".
    const double scale = std::pow(10.0, digits);
    long long scaled = std::llround(value * scale);
    std::string out;
    if (scaled < 0) {
        out.push_back('-');
        scaled = -scaled;
    }
    const auto unit = static_cast<long long>(scale);
    out += std::to_string(scaled / unit);
    long long fraction = scaled % unit;
    if (fraction != 0) {
        std::string tail = std::to_string(fraction);
        // The fraction is below 10^digits, so it has at most `digits` characters and the padding
        // count is never negative.
        tail.insert(0, static_cast<std::size_t>(digits) - tail.size(), '0');
        while (!tail.empty() && tail.back() == '0') tail.pop_back();
        out += "." + tail;
    }
    if (out == "-0") out = "0";
    return out;
}

// SplitMix64: a small generator whose sequence is the same on every platform.
class Random {
  public:
    // Equal seeds give equal sequences, which keeps flow and paper identical on every run.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Maps unit() linearly onto [low, high).
    double range(double low, double high) { return low + (high - low) * unit(); }

  private:
    std::uint64_t state_;
};

struct Scheme {
    bool dark = false;
    // The dark scheme gets a fainter glow, and each pattern likewise picks fainter stroke
    // opacities for it.
    std::string_view glow_opacity() const { return dark ? "0.038" : "0.09"; }
};

// Opens the 1600 × 1000 frame and fills it with a radial glow in currentColor centred just past
// the right edge at (1696, 420), fading to transparent at radius 1120.
std::string frame_start(const Scheme& scheme) {
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1600 1000\" width=\"1600\" "
        "height=\"1000\">\n"
        "<defs><radialGradient id=\"glow\" gradientUnits=\"userSpaceOnUse\" cx=\"1696\" "
        "cy=\"420\" r=\"1120\"><stop offset=\"0\" stop-color=\"currentColor\" stop-opacity=\"";
    out += scheme.glow_opacity();
    out +=
        "\"/><stop offset=\"1\" stop-color=\"currentColor\" stop-opacity=\"0\"/>"
        "</radialGradient></defs>\n"
        "<rect width=\"1600\" height=\"1000\" fill=\"url(#glow)\"/>\n";
    return out;
}

// Elements up to the matching kGroupEnd inherit these stroke settings and draw without fill; the
// transform attribute is written only when one is given.
std::string group_start(std::string_view width, std::string_view opacity,
                        std::string_view colour = "currentColor", std::string_view transform = "") {
    std::string out = "<g fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"";
    out += width;
    out += "\" stroke-opacity=\"";
    out += opacity;
    out += "\"";
    if (!transform.empty()) {
        out += " transform=\"";
        out += transform;
        out += "\"";
    }
    out += ">\n";
    return out;
}

constexpr std::string_view kGroupEnd = "</g>\n";
constexpr std::string_view kFrameEnd = "</svg>\n";

std::string circle(double cx, double cy, double r) {
    return "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\"/>\n";
}

// 25 circles of radius 624 whose centres step 30 units right and fall along a parabola: k = 12
// gives t = 0.5 and centre (1560, 305).
std::string arcs(const Scheme& scheme) {
    std::string out = frame_start(scheme);
    out += group_start("0.7", scheme.dark ? "0.105" : "0.21");
    for (int k = 0; k <= 24; ++k) {
        const double t = k / 24.0;
        out += circle(1200 + 30 * k, 80 + 900 * t * t, 624);
    }
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

struct EllipseFamily {
    double cx, cy, rx, ry, first_angle;
    int count;
};

// Fields: centre, radii, first rotation in degrees, and how many ellipses.
constexpr EllipseFamily kEllipseFamilies[] = {
    {1808, 440, 544, 490, -28.6, 9},
    {-304, 1230, 880, 380, 2.9, 7},
};

std::string ellipse_lines() {
    std::string out;
    for (const auto& family : kEllipseFamilies) {
        for (int i = 0; i < family.count; ++i) {
            // Each ellipse is turned 6 degrees further about its own centre; the first family runs
            // from -28.6 to 19.4 degrees.
            const double angle = family.first_angle + 6 * i;
            out += "<ellipse cx=\"" + num(family.cx) + "\" cy=\"" + num(family.cy) + "\" rx=\"" +
                   num(family.rx) + "\" ry=\"" + num(family.ry) + "\" transform=\"rotate(" +
                   num(angle) + " " + num(family.cx) + " " + num(family.cy) + ")\"/>\n";
        }
    }
    return out;
}

std::string ellipses(const Scheme& scheme) {
    // The same sixteen ellipses are drawn twice: once as the main strokes, then again shifted 1.2
    // units down in a fixed pale colour.
    const std::string lines = ellipse_lines();
    std::string out = frame_start(scheme);
    out += group_start(scheme.dark ? "0.65" : "0.85", scheme.dark ? "0.12" : "0.32");
    out += lines;
    out += kGroupEnd;
    out += group_start("0.85", scheme.dark ? "0.015" : "0.6", scheme.dark ? "#fff5de" : "#ffffff",
                       "translate(0 1.2)");
    out += lines;
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

std::string moire(const Scheme& scheme) {
    std::string out = frame_start(scheme);
    out += group_start("0.55", scheme.dark ? "0.09" : "0.18");
    for (const auto& [cx, cy] : {std::pair{1728.0, 250.0}, std::pair{1504.0, 480.0}}) {
        // Two sets of 172 concentric rings each (radii 24 to 2589 in steps of 15) about centres
        // 224 units apart across and 230 down; their overlap forms the interference lines.
        for (int r = 24; r <= 2589; r += 15) out += circle(cx, cy, r);
    }
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

std::string path_element(const std::string& data) {
    return "<path d=\"" + data + "\"/>\n";
}

// A smooth height field over the frame: a few broad waves and two hills.
double height_field(double x, double y) {
    // Coordinates are scaled to 0..1 across the frame; three waves are summed with a bump near
    // (0.78, 0.36) and a dip near (0.22, 0.74).
    const double u = x / kWidth;
    const double v = y / kHeight;
    return std::sin(2.1 * kPi * u + 0.8) * 0.9 + std::cos(1.7 * kPi * v - 0.4) * 0.8 +
           std::sin(1.3 * kPi * (u + v) + 1.9) * 0.6 +
           1.4 * std::exp(-((u - 0.78) * (u - 0.78) + (v - 0.36) * (v - 0.36)) / 0.045) -
           1.1 * std::exp(-((u - 0.22) * (u - 0.22) + (v - 0.74) * (v - 0.74)) / 0.06);
}

// Marching squares over a grid of `step` units: one short segment per cell and level.
std::string contours(const Scheme& scheme) {
    constexpr double step = 16;
    // 100 columns and 62 rows: 1000 / 16 truncates, so the grid ends at y = 992.
    const int columns = static_cast<int>(kWidth / step);
    const int rows = static_cast<int>(kHeight / step);
    // Heights are sampled once at the (columns + 1) × (rows + 1) cell corners and shared by every
    // level.
    std::vector<double> grid(static_cast<std::size_t>((columns + 1) * (rows + 1)));
    auto at = [&](int i, int j) -> double& {
        return grid[static_cast<std::size_t>(j * (columns + 1) + i)];
    };
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) at(i, j) = height_field(i * step, j * step);
    }
    std::string data;
    // Linear interpolation along an edge; it is called only when the two corners lie on opposite
    // sides of the level, so a and b differ. Example: a = 0.2, b = 0.8, level 0.5 gives 0.5, the
    // edge's midpoint.
    auto crossing = [](double a, double b, double level) { return (level - a) / (b - a); };
    // Each level from -2.4 upward in steps of 0.3 is traced over the whole grid in turn.
    for (double level = -2.4; level <= 3.0; level += 0.3) {
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                // Corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
                const double c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                const double x0 = i * step;
                const double y0 = j * step;
                std::vector<std::pair<double, double>> points;
                // Edges: top, right, bottom, left.
                if ((c[0] < level) != (c[1] < level)) {
                    points.emplace_back(x0 + step * crossing(c[0], c[1], level), y0);
                }
                if ((c[1] < level) != (c[2] < level)) {
                    points.emplace_back(x0 + step, y0 + step * crossing(c[1], c[2], level));
                }
                if ((c[3] < level) != (c[2] < level)) {
                    points.emplace_back(x0 + step * crossing(c[3], c[2], level), y0 + step);
                }
                if ((c[0] < level) != (c[3] < level)) {
                    points.emplace_back(x0, y0 + step * crossing(c[0], c[3], level));
                }
                // Crossings are paired in edge order: two give one segment, and four, at a saddle,
                // give top–right and bottom–left. Each segment is its own M…L subpath, so one path
                // element holds every line.
                for (std::size_t p = 0; p + 1 < points.size(); p += 2) {
                    data += "M" + num(points[p].first) + " " + num(points[p].second) + "L" +
                            num(points[p + 1].first) + " " + num(points[p + 1].second);
                }
            }
        }
    }
    std::string out = frame_start(scheme);
    out += group_start("0.65", scheme.dark ? "0.105" : "0.21");
    out += path_element(data);
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

// The direction of the flow at a point, as an angle.
double flow_angle(double x, double y) {
    // Radians, from two waves in normalised coordinates less a constant turn of 0.12π.
    const double u = x / kWidth;
    const double v = y / kHeight;
    return 0.35 * kPi * std::sin(1.6 * kPi * u + 2.2 * v) + 0.25 * kPi * std::cos(2.4 * kPi * v) -
           0.12 * kPi;
}

std::string flow(const Scheme& scheme) {
    constexpr double sample = 10;
    std::string data;
    Random random(0x666c6f77);
    // Streamlines start every 22 units from 180 above the frame to 180 below it, 62 in all, each
    // with start x jittered within [-20, 10) and y within ±6.
    for (double seed_y = -180; seed_y <= kHeight + 180; seed_y += 22) {
        double x = -20 + random.range(0, 30);
        double y = seed_y + random.range(-6, 6);
        data += "M" + num(x) + " " + num(y);
        // A line advances 10 units along the local flow angle per step, stopping once x passes
        // 1620 or after 200 steps.
        for (int n = 0; n < 200 && x <= kWidth + 20; ++n) {
            const double angle = flow_angle(x, y);
            x += sample * std::cos(angle);
            y += sample * std::sin(angle);
            data += "L" + num(x) + " " + num(y);
        }
    }
    std::string out = frame_start(scheme);
    out += group_start("0.7", scheme.dark ? "0.105" : "0.21");
    out += path_element(data);
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

std::string paper(const Scheme& scheme) {
    std::string data;
    Random random(0x7061706572);
    // 2400 random strokes 2 to 9 units long in any direction; the lowercase l makes the second
    // pair an offset from the start point.
    for (int n = 0; n < 2400; ++n) {
        const double x = random.range(0, kWidth);
        const double y = random.range(0, kHeight);
        const double length = random.range(2, 9);
        const double angle = random.range(0, 2 * kPi);
        data += "M" + num(x) + " " + num(y) + "l" + num(length * std::cos(angle)) + " " +
                num(length * std::sin(angle));
    }
    std::string out = frame_start(scheme);
    out += group_start("0.7", scheme.dark ? "0.04" : "0.075");
    out += path_element(data);
    out += kGroupEnd;
    out += kFrameEnd;
    return out;
}

// id names the output files; draw returns the whole SVG text for one scheme.
struct Pattern {
    std::string_view id;
    std::function<std::string(const Scheme&)> draw;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pattern-svgs <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "pattern-svgs: %s\n", ec.message().c_str());
        return 1;
    }
    const Pattern patterns[] = {{"arcs", arcs},   {"ellipses", ellipses}, {"contours", contours},
                                {"moire", moire}, {"flow", flow},         {"paper", paper}};
    // Six patterns times two schemes give twelve files, e.g. arcs.svg and arcs.dark.svg.
    for (const auto& pattern : patterns) {
        for (const bool dark : {false, true}) {
            const std::string name = std::string(pattern.id) + (dark ? ".dark.svg" : ".svg");
            std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
            file << pattern.draw(Scheme{dark});
            // flush reports whether the open and the writes succeeded; the first failure ends the
            // run with status 1, keeping files already written.
            if (!file.flush()) {
                std::fprintf(stderr, "pattern-svgs: cannot write %s\n", name.c_str());
                return 1;
            }
        }
    }
    return 0;
}

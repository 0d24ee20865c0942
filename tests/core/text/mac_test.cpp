#include "core/text/mac.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {
struct MacCase {
    std::string in;
    std::optional<std::string> out;
};
const std::optional<std::string> kNone;
}  // namespace

TEST(Mac, NormalizeMac) {
    const std::vector<MacCase> cases = {
        {"AA-BB-CC-DD-EE-FF", "aa:bb:cc:dd:ee:ff"},
        {"aabb.ccdd.eeff", "aa:bb:cc:dd:ee:ff"},
        {"aa bb cc dd ee ff", "aa:bb:cc:dd:ee:ff"},
        // Letters beyond 'f' and non-ASCII characters are skipped wherever they stand.
        {"zA4:83:E7:0B:12:9Fé", "a4:83:e7:0b:12:9f"},
        {"0:1:2:3:4:5", kNone},
        {"aabbccddeeff0", kNone},
        {"ab:cd:ef:01:23:45 (vendor)", kNone},
        {"", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_mac(c.in), c.out) << c.in;
}

TEST(Mac, NormalizeUnicastMac) {
    const std::vector<MacCase> cases = {
        {"01:00:5e:00:00:fb", kNone},
        {"ff:ff:ff:ff:ff:ff", kNone},
        {"00-00-00-00-00-00", kNone},
        {"03:00:00:00:00:01", kNone},
        {"02:00:00:00:00:01", "02:00:00:00:00:01"},
        {"A4:83:E7:0B:12:9F", "a4:83:e7:0b:12:9f"},
        {"a4:83:e7", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_unicast_mac(c.in), c.out) << c.in;
}

TEST(Mac, ParseDeviceIdMac) {
    const std::vector<MacCase> cases = {
        {"AA:BB:CC:DD:EE:FF", kNone},  // 0xaa has the locally administered bit
        {"A8:BB:CC:DD:EE:FF", "a8:bb:cc:dd:ee:ff"},
        {"\u00A0a8-BB:cc-DD:ee-ff\t", "a8:bb:cc:dd:ee:ff"},
        {"A8BBCCDDEEFF", kNone},
        {"A:BB:CC:DD:EE:FF", kNone},
        {"A8:BB:CC:DD:EE:FF:00", kNone},
        {"A8:BB:CC:DD:EE:", kNone},
        {"A8::BB:CC:DD:EE", kNone},
        {"A8:BB:CC:DD:EE:FG", kNone},
        {"A8:BB:CC:DD:EE:F", kNone},
        {"02:BB:CC:DD:EE:FF", kNone},
        {"0A:BB:CC:DD:EE:FF", kNone},
        {"01:BB:CC:DD:EE:FF", kNone},
        {"00:00:00:00:00:00", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_device_id_mac(c.in), c.out) << c.in;
}

TEST(Mac, StripMacPrefix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0A1B2C3D4E5F@Kitchen", "Kitchen"},
        {"0A1B2C3D4E5F@", ""},
        {"0a1b2c3d4e5f@Living Room@2", "Living Room@2"},
        {"0A1B2C3D4E5G@Kitchen", "0A1B2C3D4E5G@Kitchen"},
        {"Kitchen@0A1B2C3D4E5F", "Kitchen@0A1B2C3D4E5F"},
        {"0A1B2C3D4E5@Kitchen", "0A1B2C3D4E5@Kitchen"},
        {"0A1B2C3D4E5F0@Kitchen", "0A1B2C3D4E5F0@Kitchen"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_mac_prefix(in), out) << in;
}

/*
 * Checks the text rules for name keys, capability name keys, display names and groups. Each table
 * pairs an input with its normalized form, or with no value when the input is refused. Names and
 * groups also return an error message on refusal, while an absent or blank input succeeds with no
 * value.
 */
#include "src/names/name_keys.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace karvo;

namespace {

// normal holds the expected normalized key, or nullopt when the input must be refused.
struct KeyCase {
    std::string input;
    std::optional<std::string> normal;
};

// Concatenates piece the given number of times, to build inputs whose length is measured in bytes
// rather than characters.
std::string repeat_piece(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(NameKeys, DeviceKeys) {
    const KeyCase cases[] = {
        // mac: separators anywhere or none; exactly twelve digits; no blank after the colon
        {" MAC:AA-BB-CC-DD-EE-FF \t", "mac:aa:bb:cc:dd:ee:ff"},
        {"mac:AABBCCDDEEFF", "mac:aa:bb:cc:dd:ee:ff"},
        {"mac:a:abbcc-ddeeff::", "mac:aa:bb:cc:dd:ee:ff"},
        {"mac:aabb.ccdd.eeff", std::nullopt},
        {"mac: aa:bb:cc:dd:ee:ff", std::nullopt},
        {"mac:aabbccddeef", std::nullopt},
        {"mac:aabbccddeeff0", std::nullopt},
        // udn, site, host: kind lowered, value kept, 1..255 bytes, no blank or control
        {"Host:NAS-1", "host:NAS-1"},
        {"host: nas ", "host:nas"},
        {"udn:uuid:ABC", "udn:uuid:ABC"},
        {"host:my nas", std::nullopt},
        {"host:a\u00A0b", std::nullopt},
        {"host:a\u0085b", std::nullopt},
        {"host:a\x7f"
         "b",
         std::nullopt},
        {"site:", std::nullopt},
        {"site:  ", std::nullopt},
        {"host:" + std::string(255, 'a'), "host:" + std::string(255, 'a')},
        {"host:" + std::string(256, 'a'), std::nullopt},
        {"host:" + repeat_piece("\u00e9", 128), std::nullopt},  // 256 bytes
        // ip: strict dotted quad, any RFC 4291 text written back in RFC 5952 form
        {"ip:192.168.1.10", "ip:192.168.1.10"},
        {"ip:192.168.001.10", std::nullopt},
        {"ip: FE80:0:0:0:0:0:0:1", "ip:fe80::1"},
        {"ip:0:0:0:0:0:ffff:c0a8:0101", "ip:::ffff:192.168.1.1"},
        {"ip:[fe80::1]", std::nullopt},
        {"ip:fe80::1%eth0", std::nullopt},
        {"ip:10.0.0.0/8", std::nullopt},
        // entity: one optional "+", no sign otherwise, fits 128 bits
        {"entity:+0042", "entity:42"},
        {"ENTITY: 7 ", "entity:7"},
        {"entity:", std::nullopt},
        {"entity:+", std::nullopt},
        {"entity:-1", std::nullopt},
        {"entity:++1", std::nullopt},
        {"entity:340282366920938463463374607431768211455",
         "entity:340282366920938463463374607431768211455"},
        {"entity:340282366920938463463374607431768211456", std::nullopt},
        // the kind: present, one of the six, not trimmed
        {"aa:bb:cc:dd:ee:ff", std::nullopt},
        {"nas", std::nullopt},
        {":nas", std::nullopt},
        {"host :nas", std::nullopt},
        {"pin:x", std::nullopt},
    };
    // Each row is checked on its own, and the input printed with a failure names the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_name_key(c.input), c.normal) << c.input;
    }
}

// A capability key is a device key, a bar and an endpoint part. The split falls at the last bar,
// so host:a|b keeps its inner bar, and blanks around the bar are trimmed.
TEST(NameKeys, CapabilityKeys) {
    // The scheme is lower-cased, may contain plus, dot and dash, and must be 1 to 32 bytes long.
    // The port drops leading zeros and one optional plus and must lie in 1..65535, and a key with
    // no port ends at the scheme.
    const KeyCase cases[] = {
        {"mac:aa:bb:cc:dd:ee:ff|HTTPS:0443", "mac:aa:bb:cc:dd:ee:ff|https:443"},
        {" MAC:AABBCCDDEEFF | SSH ", "mac:aa:bb:cc:dd:ee:ff|ssh"},
        {"host:a|b|ssh:22", "host:a|b|ssh:22"},
        {"ip:10.0.0.1|svn+ssh:+22", "ip:10.0.0.1|svn+ssh:22"},
        {"host:x|a.b-c:65535", "host:x|a.b-c:65535"},
        {"host:x|" + std::string(32, 's'), "host:x|" + std::string(32, 's')},
        {"host:x|" + std::string(33, 's'), std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:0", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:65536", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:+", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:-1", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|https:4 43", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|ht tps:443", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|:443", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff|", std::nullopt},
        {"mac:aa:bb:cc:dd:ee:ff", std::nullopt},
        {"nas|https:443", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_capability_name_key(c.input), c.normal) << c.input;
    }
}

// Trimming removes tabs and the ideographic space, and no input, empty text and blank text are all
// accepted as no name.
TEST(NameKeys, Names) {
    // Each of these characters takes three bytes in UTF-8, so the 48-character limit counts
    // characters, not bytes.
    const std::string cjk48 = repeat_piece("\u5ba2", 48);  // 144 bytes
    const struct {
        std::optional<std::string> input;
        std::optional<std::string> name;  // when accepted
        std::string error;                // when refused
    } cases[] = {
        {"  Living room TV \u3000", "Living room TV", ""},
        {"\tTV\t", "TV", ""},
        {std::nullopt, std::nullopt, ""},
        {"", std::nullopt, ""},
        {" \n ", std::nullopt, ""},
        {cjk48, cjk48, ""},
        {cjk48 + "\u5ba2", std::nullopt, "名字太长，最多 48 个字"},
        {std::string(48, 'a'), std::string(48, 'a'), ""},
        {"a\u0007b", std::nullopt, "名字里不能有控制字符"},
        {"a\tb", std::nullopt, "名字里不能有控制字符"},
        {"a\u0085b", std::nullopt, "名字里不能有控制字符"},
        // the control check comes before the length check
        {std::string(60, 'a') + "\u0001", std::nullopt, "名字里不能有控制字符"},
    };
    // An empty expected error marks an accepted row, which is compared with its expected name; any
    // other row must fail with exactly the expected error text.
    for (const auto& c : cases) {
        auto got = validate_name(c.input);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << c.input.value_or("(none)");
            EXPECT_EQ(*got, c.name);
        } else {
            // Every refused row carries an input, so dereferencing it for the message is defined.
            ASSERT_FALSE(got.has_value()) << *c.input;
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// A group is trimmed and must then equal one of kDeviceGroups exactly. A different case, an
// unknown id and an inner blank are all refused with the same message.
TEST(NameKeys, Groups) {
    EXPECT_EQ(validate_group(" home ").value(), std::optional<std::string>("home"));
    // Every listed group is accepted unchanged.
    for (auto id : kDeviceGroups) {
        EXPECT_EQ(validate_group(std::string(id)).value(), std::optional<std::string>(id));
    }
    // Absent, empty and blank input each mean removing the group, which succeeds while holding no
    // value.
    for (const auto& removal : {std::optional<std::string>(), std::optional<std::string>(""),
                                std::optional<std::string>("  ")}) {
        ASSERT_TRUE(validate_group(removal).has_value());
        EXPECT_EQ(*validate_group(removal), std::nullopt);
    }
    for (const char* refused : {"Home", "HOME", "garden", "ho me"}) {
        auto got = validate_group(std::string(refused));
        ASSERT_FALSE(got.has_value()) << refused;
        EXPECT_EQ(got.error(),
                  "分组只能是 storage、development、network、home、application、external");
    }
}

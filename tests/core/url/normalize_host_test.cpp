#include "core/url/normalize_host.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace karvo::core;

TEST(NormalizeHost, Table) {
    const std::pair<std::string, const char*> cases[] = {
        {" \u00A0NAS.Example.\u3000\t", "nas.example"},
        {"[fe80::1]", "fe80::1"},
        {"FE80:0:0:0:0:0:0:1", "fe80::1"},
        {"::FFFF:192.168.1.2", "::ffff:192.168.1.2"},
        {"[0:0:0:0:0:ffff:c0a8:102]", "::ffff:192.168.1.2"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"fe80::1%eth0", nullptr},
        {"[192.168.1.10]", "192.168.1.10"},
        {"192.168.1.10", "192.168.1.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"192.168.001.10", nullptr},
        {"127.1", nullptr},
        {"1.2.3", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"256.1.1.1", nullptr},
        {"nas", nullptr},
        {"localhost", nullptr},
        {"nas.", nullptr},
        {".", nullptr},
        {"", nullptr},
        {" \t", nullptr},
        {"nas.lan", "nas.lan"},
        {"nas.lan.", "nas.lan"},
        {"b\xC3\xBCro.example", "xn--bro-hoa.example"},
        {"B%C3%BCRO.example", "xn--bro-hoa.example"},
        {"my_nas.lan", nullptr},
        {"-nas.lan", nullptr},
        {"nas-.lan", nullptr},
        {"nas.123", nullptr},
        {"a..b", nullptr},
        {".nas.lan", nullptr},
        {"nas.lan..", nullptr},
        {"nas.lan:8080", nullptr},
        {"nas.lan/x", nullptr},
        {"[nas.lan]", nullptr},
        {"user@nas.lan", nullptr},
        {"nas lan.x", nullptr},
        {"nas%20lan.x", nullptr},
        {"nas\xFF.lan", nullptr},
    };
    for (const auto& [input, expected] : cases) {
        const auto got = normalize_host(input);
        if (expected == nullptr) {
            EXPECT_FALSE(got) << input << " gave " << got.value_or("");
        } else {
            EXPECT_EQ(got, std::optional<std::string>(expected)) << input;
        }
    }
}

TEST(NormalizeHost, DomainLengthLimits) {
    const std::string label63(63, 'a');
    const std::string label61(61, 'b');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + label61;
    ASSERT_EQ(name253.size(), 253u);
    EXPECT_EQ(normalize_host(name253), name253);
    EXPECT_EQ(normalize_host(name253 + "."), name253);
    EXPECT_FALSE(normalize_host(name253 + "b"));                  // 254 bytes
    EXPECT_FALSE(normalize_host(std::string(64, 'a') + ".lan"));  // 64-byte label
    EXPECT_EQ(normalize_host(std::string(63, 'a') + ".lan"), std::string(63, 'a') + ".lan");
}

#include "core/url/host.hpp"

#include <gtest/gtest.h>

using namespace karvo::core;

TEST(Host, ParseAndSerialiseTable) {
    struct Case {
        const char* input;
        bool opaque;
        const char* text;  // nullptr: failure
    };
    const Case cases[] = {
        {"[::]", false, "[::]"},
        {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
        {"[1:2:3:4:5:6:7::]", false, "[1:2:3:4:5:6:7:0]"},
        {"[::1:2:3:4:5:6:7]", false, "[0:1:2:3:4:5:6:7]"},
        {"[1:0:0:2:0:0:3:4]", false, "[1::2:0:0:3:4]"},
        {"[::127.0.0.1]", false, "[::7f00:1]"},
        {"[1:2:3:4:5:6:7:8:9]", false, nullptr},
        {"[1:2:3:4::5:6:7:8]", false, nullptr},
        {"[1::2::3]", false, nullptr},
        {"[12345::]", false, nullptr},
        {"[:1::]", false, nullptr},
        {"[1:]", false, nullptr},
        {"[::1.2.3]", false, nullptr},
        {"[::1.2.3.04]", false, nullptr},
        {"[1:2:3:4:5:6:7:1.2.3.4]", false, nullptr},
        {"[::1]x", false, nullptr},
        {"0", false, "0.0.0.0"},
        {"0x", false, "0.0.0.0"},
        {"0x.0X7f.", false, "0.0.0.127"},
        {"017700000001", false, "127.0.0.1"},
        {"1.0xffffff", false, "1.255.255.255"},
        {"1.0x1000000", false, nullptr},
        {"256.1", false, nullptr},
        {"0xg", false, "0xg"},
        {"nas.0x", false, nullptr},
        {"nas..", false, "nas.."},
        {"B\xC3\x9C"
         "CHER",
         false, "xn--bcher-kva"},
        {"\xEF\xBC\xAE\xEF\xBC\xA1\xEF\xBC\xB3.lan", false, "nas.lan"},  // full-width
        {"faß.de", false, "xn--fa-hia.de"},                              // non-transitional
        {"a\xE2\x80\x8C"
         "b",
         false, nullptr},  // ZWNJ outside its context
        {"", false, nullptr},
        {"", true, ""},
        {"a b", true, nullptr},
        {"A%zz\xC3\xA9", true, "A%zz%C3%A9"},
    };
    for (const auto& c : cases) {
        auto host = parse_host(c.input, c.opaque);
        if (c.text == nullptr) {
            EXPECT_FALSE(host) << c.input << " gave " << (host ? serialize_host(*host) : "");
        } else {
            ASSERT_TRUE(host) << c.input << ": " << url_error_text(host.error());
            EXPECT_EQ(serialize_host(*host), c.text) << c.input;
        }
    }
    EXPECT_EQ(parse_host("192.168.1.10"), Host(Ipv4Address{0xC0A8010A}));
    EXPECT_TRUE(std::holds_alternative<EmptyHost>(*parse_host("", true)));
}

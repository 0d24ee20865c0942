#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/text/capability_names.hpp"
#include "core/text/sort_texts.hpp"
#include "core/text/txt_keys.hpp"

using namespace karvo::core;

TEST(TextTests, IsSensitiveKey) {
    for (const char* k : {"pk", "authtag", "pi", "password", "x_api_key", "snmp_community",
                          "apikey", "secret2", "mytoken", "passwd"}) {
        EXPECT_TRUE(is_sensitive_key(k)) << k;
    }
    for (const char* k : {"PK", "Password", "pin", "pkey", "api", "", "pass"}) {
        EXPECT_FALSE(is_sensitive_key(k)) << k;
    }
}

TEST(TextTests, DefaultCapabilityNames) {
    std::vector<std::string_view> names;
    for (int code = 0; code < kCapabilityKindCount; ++code) {
        names.push_back(default_capability_name(static_cast<CapabilityKind>(code)));
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Administration", "Files", "SSH", "Desktop",
                                                    "Media", "Playback", "Printer", "Camera",
                                                    "Application", "Service"}));
}

TEST(TextTests, SortsByBytesStably) {
    std::vector<std::string> texts = {"abc", "\xC3\xA9", "Z", "ab", "", "a"};
    sort_strings(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "Z", "a", "ab", "abc", "\xC3\xA9"}));

    const std::string one = "x";
    const std::string two = "x";
    std::vector<std::string_view> views = {"y", two, one};
    sort_strs(views);
    EXPECT_EQ(views[0].data(), two.data());  // equal texts keep their order
    EXPECT_EQ(views[1].data(), one.data());
    EXPECT_EQ(views[2], "y");
}

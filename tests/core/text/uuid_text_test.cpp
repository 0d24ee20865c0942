#include "core/text/uuid_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {
const std::string kUpper = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const std::string kLower = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
}  // namespace

TEST(UuidText, IsUuidText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {kUpper, true},
        {kLower + ".local.", true},
        {" " + kLower + ".. ", true},
        {kLower + ".local.local", false},
        {kLower + ".LOCAL", false},
        {"{" + kUpper + "}", false},
        {"uuid:" + kLower, false},
        {"6f9619ff8b86d011b42d00c04fc964ff", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964f", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff-", false},
        {"6f9619ff-8b86-d011-b42d00-c04fc964ff", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964fg", false},
        {"6f9619ff-8b86-d011-b42d-00c04f c964f", false},
        {"", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(is_uuid_text(in), out) << in;
}

TEST(UuidText, NormalizeUuidKeepsTolerableTail) {
    EXPECT_EQ(normalize_uuid(kUpper + ".local"), kLower + ".local");
    EXPECT_EQ(normalize_uuid(" " + kUpper + ". "), kLower + ".");
    EXPECT_EQ(normalize_uuid("uuid:" + kUpper), std::nullopt);
}

TEST(UuidText, ContainsUuid) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Printer [" + kLower + "]", true},
        {"名字" + kUpper, true},
        {kLower, true},
        {kLower.substr(0, 35), false},
        {"6f9619ff-8b86-d011-b42d-00c04fc9é64ff", false},  // split by a non-ASCII character
        {"Printer 6f9619ff8b86d011b42d00c04fc964ff", false},
        {"", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(contains_uuid(in), out) << in;
}

TEST(UuidText, VersionFourText) {
    std::array<std::uint8_t, 16> ones{};
    ones.fill(0xFF);
    EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
    const auto a = random_uuid_v4();
    const auto b = random_uuid_v4();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->size(), 36u);
    EXPECT_TRUE(is_uuid_text(*a));
    EXPECT_EQ(normalize_uuid(*a), *a);
    EXPECT_EQ((*a)[14], '4');
    EXPECT_NE(std::string("89ab").find((*a)[19]), std::string::npos);
}

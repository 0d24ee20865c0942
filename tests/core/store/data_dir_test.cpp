/*
 * Tests data_dir_from, which appends "karvo" to a set, non-empty XDG data directory. Otherwise it
 * appends ".local/share/karvo" to the home directory, treating an empty value like an unset one
 * and not doubling a trailing slash.
 */
#include "core/store/data_dir.hpp"

#include <gtest/gtest.h>

namespace karvo::core {
namespace {

TEST(DataDir, JoinsTheFirstUsableVariable) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt xdg;
        Opt home;
        std::string expected;
    };
    // When both are unset the base is ".", but when both are empty the path stays relative with no
    // "./".
    const Case cases[] = {
        {"/x/", "/home/u", "/x/karvo"},
        {"/x", std::nullopt, "/x/karvo"},
        {"", "/home/u", "/home/u/.local/share/karvo"},
        {std::nullopt, "/home/u/", "/home/u/.local/share/karvo"},
        {std::nullopt, std::nullopt, "./.local/share/karvo"},
        {"", "", ".local/share/karvo"},
        {"rel", std::nullopt, "rel/karvo"},
    };
    for (const auto& c : cases) {
        // Unset values print as "<unset>" so a failing case can be told apart from an empty one.
        EXPECT_EQ(data_dir_from(c.xdg, c.home).string(), c.expected)
            << c.xdg.value_or("<unset>") << " / " << c.home.value_or("<unset>");
    }
}

}  // namespace
}  // namespace karvo::core

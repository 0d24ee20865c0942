/*
 * accept_language_text returns the header only when every byte is visible ASCII, a space or a tab.
 * It returns nothing when the header is absent or holds a control byte, DEL or UTF-8.
 */
#include "src/http/request_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace karvo {
namespace {

TEST(AcceptLanguageText, OnlyVisibleAsciiAndTabs) {
    const struct {
        std::optional<std::string> header;
        std::optional<std::string> want;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"zh-CN,zh;q=0.9", "zh-CN,zh;q=0.9"},
        {"", ""},
        {"\tfr ; q=0.5", "\tfr ; q=0.5"},
        {"de\x7f", std::nullopt},
        {"fr\x01", std::nullopt},
        {"fran\xc3\xa7"
         "ais",
         std::nullopt},
    };
    for (const auto& c : cases) {
        Request request;
        if (c.header) request.headers.push_back({"accept-language", *c.header});
        const auto got = accept_language_text(request);
        // The result is copied into an owning optional so it can be compared with want.
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want)
            << c.header.value_or("(absent)");
    }
}

}  // namespace
}  // namespace karvo

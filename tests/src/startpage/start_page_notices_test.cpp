/*
 * Checks that finishing a start page change both answers the request and publishes a notice, but
 * only on success. A change becomes a 200 response with a JSON body and a "kind revision" text on
 * the broadcast, which parse_start_page_notice reads back. A refusal text becomes an error
 * response and sends nothing.
 */
#include "src/startpage/start_page_notices.hpp"

#include <gtest/gtest.h>

#include "src/startpage/start_page_frames.hpp"

namespace karvo {
namespace {

TEST(StartPageNotices, FinishPublishesOnlySuccesses) {
    const auto notices = make_broadcast<StartPageNotice>(kStartPageNoticeCapacity);
    auto receiver = notices.subscribe();

    const Response ok = finish_start_page_change(StartPageChange{"locale", 5}, notices);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"kind":"locale","revision":5})");
    const auto sent = receiver.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, "locale 5");
    const auto parsed = parse_start_page_notice(*sent);
    EXPECT_EQ(parsed.kind, "locale");
    EXPECT_EQ(parsed.revision, 5u);

    // The third text contains the first one yet expects 400, so the status is not chosen by
    // finding that text inside a longer one.
    const std::pair<std::string, std::uint16_t> failures[] = {
        {"已存在", 409}, {"明暗模式无效", 400}, {"皮肤 已存在 了", 400}};
    for (const auto& [text, status] : failures) {
        const Response refused = finish_start_page_change(std::unexpected(text), notices);
        EXPECT_EQ(refused.status, status) << text;
        EXPECT_EQ(refused.body, R"({"error":")" + text + "\"}");
    }
    EXPECT_FALSE(receiver.try_recv());

    // Revision 0 is still a success and is still published.
    EXPECT_EQ(finish_start_page_change(StartPageChange{"background", 0}, notices).body,
              R"({"kind":"background","revision":0})");
    EXPECT_EQ(*receiver.try_recv(), "background 0");
}

TEST(StartPageNotices, NobodyListening) {
    const auto notices = make_broadcast<StartPageNotice>(kStartPageNoticeCapacity);
    // With no subscriber the notice has nowhere to go, but the change still answers 200.
    EXPECT_EQ(finish_start_page_change(StartPageChange{"pins", 12}, notices).status, 200);
    EXPECT_EQ(start_page_notice_text("pins", 12), "pins 12");
}

}  // namespace
}  // namespace karvo

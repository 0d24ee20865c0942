#include "src/http/event_frames.hpp"

#include <gtest/gtest.h>

#include "src/api/events/world_frames.hpp"
#include "src/startpage/start_page_frames.hpp"

namespace karvo {
namespace {

std::string frame_of(const FrameStep& step) {
    if (const auto* text = std::get_if<std::string>(&step)) return *text;
    return std::holds_alternative<NoFrame>(step) ? "<none>" : "<end>";
}

std::string data(std::string_view json_text, std::string_view event = "state") {
    return "event: " + std::string(event) + "\ndata: " + std::string(json_text) + "\n\n";
}

}  // namespace

TEST(EventFrames, ReadyFrames) {
    EXPECT_EQ(world_ready_frame(17), data(R"({"kind":"ready","revision":17})"));
    EXPECT_EQ(
        start_page_ready_frame(3, 0),
        data(R"({"appearance_revision":3,"kind":"ready","locale_revision":0})", "projection"));
    // The keep-alive is a bare SSE comment followed by the blank line that ends a frame.
    EXPECT_EQ(kKeepAliveFrame, ":\n\n");
}

TEST(EventFrames, WorldEvents) {
    const core::EntityId e78{78};
    const core::EntityId e77{77};
    const core::CapabilityId c5{5};
    // All 128 bits set, so the ids are written as decimal strings up to
    // 340282366920938463463374607431768211455, while the revision stays a JSON number up to
    // 18446744073709551615.
    const core::EntityId largest{~core::u128{0}};
    struct Case {
        Received<WorldEvent> received;
        std::string expected;
    };
    // A lagged receive of 12 missed events still yields a frame, an entity.upsert at revision 0
    // with no entity_id, while a closed broadcast ends the stream.
    const Case cases[] = {
        {WorldEvent{17, "entity.presence", core::EntityId{4242}, {}, {}},
         data(R"({"entity_id":"4242","kind":"entity.presence","revision":17})")},
        {WorldEvent{18, "entity.merged", e78, {}, e77},
         data(R"({"absorbed_by":"77","entity_id":"78","kind":"entity.merged","revision":18})")},
        {WorldEvent{19, "capability.presence", {}, c5, {}},
         data(R"({"capability_id":"5","kind":"capability.presence","revision":19})")},
        {WorldEvent{20, "observation.recorded", {}, {}, {}},
         data(R"({"kind":"observation.recorded","revision":20})")},
        {WorldEvent{0, "entity.upsert", core::EntityId{0}, {}, {}},
         data(R"({"entity_id":"0","kind":"entity.upsert","revision":0})")},
        {WorldEvent{UINT64_MAX, "entity.forgotten", largest, {}, {}},
         data(R"({"entity_id":"340282366920938463463374607431768211455","kind":"entity.forgotten",)"
              R"("revision":18446744073709551615})")},
        {std::unexpected(BroadcastError{BroadcastError::Kind::lagged, 12}),
         data(R"({"kind":"entity.upsert","revision":0})")},
        {std::unexpected(BroadcastError{BroadcastError::Kind::closed}), "<end>"},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_of(world_event_frame(c.received)), c.expected);
}

TEST(EventFrames, StartPageNotices) {
    struct Case {
        const char* notice;
        const char* kind;
        std::uint64_t revision;
    };
    // Cases for the revision rules. The revision is an unsigned decimal with an optional '+' and
    // must fit in 64 bits: 2^64 gives 0, and so does any bad number. Leading white space is
    // skipped, and everything after the first number is ignored. An empty or all-blank notice
    // means kind "appearance". A byte that is not UTF-8 stays in the kind.
    const Case cases[] = {
        {"pins 12", "pins", 12},
        {"pins", "pins", 0},
        {"pins x", "pins", 0},
        {"pins -1", "pins", 0},
        {"pins +", "pins", 0},
        {"pins 18446744073709551616", "pins", 0},
        {"pins 18446744073709551615", "pins", UINT64_MAX},
        {"pins +7", "pins", 7},
        {" \tpins\t\n 7  extra 9 ", "pins", 7},
        {"locale\u00a07", "locale", 7},  // no-break space is white space
        {"locale\u30007", "locale", 7},  // so is the ideographic space
        {"a\u200b7", "a\u200b7", 0},     // the zero-width space is not
        {"", "appearance", 0},
        {" \t\r\n\v\f", "appearance", 0},
        {"k\xff 3", "k\xff", 3},
    };
    for (const auto& c : cases) {
        const auto parts = parse_start_page_notice(c.notice);
        EXPECT_EQ(parts.kind, c.kind) << c.notice;
        EXPECT_EQ(parts.revision, c.revision) << c.notice;
    }
    EXPECT_EQ(frame_of(start_page_notice_frame(StartPageNotice("pins 12"))),
              data(R"({"kind":"pins","revision":12})", "projection"));
    // A quote in the kind is escaped in the JSON.
    EXPECT_EQ(frame_of(start_page_notice_frame(StartPageNotice("a\"b 1"))),
              data(R"({"kind":"a\"b","revision":1})", "projection"));
    // Unlike the world stream, a start-page lag produces no frame at all, while a close still ends
    // the stream.
    EXPECT_EQ(frame_of(start_page_notice_frame(
                  std::unexpected(BroadcastError{BroadcastError::Kind::lagged, 3}))),
              "<none>");
    EXPECT_EQ(frame_of(start_page_notice_frame(
                  std::unexpected(BroadcastError{BroadcastError::Kind::closed}))),
              "<end>");
}

}  // namespace karvo

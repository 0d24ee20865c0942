/*
 * Maps each core::EntryErrorKind to its HTTP status, code and message through entry_error, and
 * checks the JSON body that reject_reply builds from a Reject. Only a superseded refusal adds the
 * current observation id and the revision, and the id is null when there is none. The helpers for
 * lasting keys, entities, internal failures, a stopped world and the inspection limiter are
 * checked for the codes they answer.
 */
#include "src/entries/entry_errors.hpp"

#include <gtest/gtest.h>

#include "core/json/json_text.hpp"

namespace karvo {
namespace {

TEST(EntryErrors, EachWorldRefusalHasItsAnswer) {
    using enum core::EntryErrorKind;
    struct Case {
        core::EntryErrorKind kind;
        std::uint16_t status;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {Missing, 404, "missing", "没有这条入口"},
        {NotManual, 400, "not_manual", "这不是手动登记的入口"},
        {Superseded, 409, "superseded", "这条入口已经被改过，请重新载入"},
        {PinMismatch, 400, "pin_mismatch", "入口身份不一致"},
        {NoEntry, 400, "no_entry", "缺少入口"},
        {HostRequired, 422, "host_required", "认不出这个入口属于哪台设备，请选择宿主"},
        {HostAmbiguous, 422, "host_ambiguous", "宿主身份同时指向几台设备，请明确选择"},
        {MixedHost, 400, "mixed_host", "站点和局域网设备不能混在一起"},
    };
    for (const auto& c : cases) {
        // Observation 7 and revision 12 go in for every kind, so the body checks show which kinds
        // carry them. The id comes back as the string "7" and the revision as the number 12.
        const Reject reject = entry_error(core::EntryError{c.kind, core::ObservationId(7)}, 12);
        EXPECT_EQ(reject.status, c.status) << c.code;
        EXPECT_EQ(reject.code, c.code);
        EXPECT_EQ(reject.message, c.message);
        EXPECT_EQ(reject.code == entry_error_code(c.kind), true);
        const JsonValue body = JsonValue::parse(reject_reply(reject).body);
        // Only the stale entry tells the client where it stands now.
        EXPECT_EQ(body.contains("observation_id"), c.kind == Superseded) << c.code;
        EXPECT_EQ(body.contains("revision"), c.kind == Superseded) << c.code;
        if (c.kind == Superseded) {
            EXPECT_EQ(body["observation_id"], "7");
            EXPECT_EQ(body["revision"], 12);
        }
    }
}

TEST(EntryErrors, SupersededWithoutCurrentObservationIsNull) {
    const JsonValue body = JsonValue::parse(reject_reply(superseded_reject(std::nullopt, 3)).body);
    EXPECT_EQ(body, JsonValue::parse(
                        R"({"error": "superseded", "message": "这条入口已经被改过，请重新载入",
        "observation_id": null, "revision": 3})"));
}

TEST(EntryErrors, HelpersAnswerTheirCodes) {
    EXPECT_EQ(require_lasting_key(std::nullopt).error().code, "no_lasting_key");
    EXPECT_EQ(*require_lasting_key("mac:aa"), "mac:aa");
    const int* none = nullptr;
    EXPECT_EQ(require_entity(none).error().code, "unknown_entity");
    EXPECT_EQ(require_entity(none).error().message, "这台设备已经不在了");

    ::testing::internal::CaptureStderr();
    // An internal failure writes its text to stderr behind a fixed prefix. The client gets only a
    // fixed 500 internal message.
    auto failed = internal_on_error(std::expected<int, std::string>(std::unexpect, "disk full"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "manual entry: disk full\n");
    EXPECT_EQ(failed.error().status, 500);
    EXPECT_EQ(failed.error().code, "internal");
    EXPECT_EQ(failed.error().message, "内部错误");

    const Reject stopped = manual_entry_request_error(WorldStopped{});
    EXPECT_EQ(stopped.status, 503);
    EXPECT_EQ(stopped.code, "stopped");
    EXPECT_EQ(stopped.message, "服务正在停止");
}

TEST(EntryErrors, TheLimiterRefusesWith429) {
    // The limiter gives out two slots while both are held. The third acquire is refused with 429,
    // and its body holds only error and message.
    auto limiter = std::make_shared<InspectionLimiter>();
    auto first = acquire_inspect_slot(limiter);
    auto second = acquire_inspect_slot(limiter);
    ASSERT_TRUE(first && second);
    auto third = acquire_inspect_slot(limiter);
    ASSERT_FALSE(third);
    const Response reply = reject_reply(third.error());
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(JsonValue::parse(reply.body),
              JsonValue::parse(R"({"error": "rate_limited", "message": "探测太频繁，稍后再试"})"));
}

}  // namespace
}  // namespace karvo

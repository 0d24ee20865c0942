/*
 * Tests the pure state helpers behind the control routes. build_control_state combines an adapter
 * report with status, authorization and an optional pending action id into a ControlState. Its
 * revision is icon_hash over a compact, key-sorted JSON text. The tests also cover the mapping
 * from error kind to HTTP status with its error body, and the fault memo that remembers which
 * action failed in which device state. The helpers build a renderer-like report holding a plain
 * stop action and a volume action with integer range 0–100, step 1.
 */
#include "src/control/control_state.hpp"

#include <gtest/gtest.h>

#include "src/control/control_error.hpp"
#include "src/control/fault_memo.hpp"
#include "src/fetch/icon_hash.hpp"

using namespace karvo;

namespace {

const core::CapabilityId kCap{7};

ActionView action(std::string id) {
    ActionView view;
    view.id = std::move(id);
    return view;
}

// The current value is part of the revision text, so two reports that differ only in volume get
// different revisions.
ActionView volume_action(std::int64_t current) {
    ActionView view = action("media.set_volume");
    view.placement = ActionPlacement::Detail;
    view.parameters = {ParameterSpec{"volume", IntegerParameter{0, 100, 1}, JsonValue(current)}};
    return view;
}

AdapterReport renderer_report() {
    AdapterReport report;
    report.summary.state = "PLAYING";
    report.summary.volume = 42;
    report.summary.mute = false;
    report.actions = {action("media.stop"), volume_action(42)};
    report.enriched = true;
    return report;
}

// A not-granted state hides the report's actions and keeps the fixed revision whatever the report
// holds. reachable and action_available are false, while discovered stays true.
TEST(ControlState, BlockedStateHasTheFixedRevision) {
    AdapterReport report;  // the empty report, but for actions that must not show
    report.actions = renderer_report().actions;
    const ControlState state = build_control_state(
        kCap, ControlAdapter::UpnpAv, ControlStatus::NotGranted, true, report, std::nullopt);
    EXPECT_EQ(state.state_revision,
              "cbaedc7509e952fe549b024a64290caf75d76ca54cbb351b0e7c6a499b545cd3");
    EXPECT_TRUE(state.actions.empty());
    EXPECT_FALSE(state.readiness.reachable);
    EXPECT_FALSE(state.readiness.action_available);
    EXPECT_TRUE(state.readiness.discovered);
}

TEST(ControlState, RevisionTextIsCompactAndSorted) {
    ControlSummary summary;
    summary.state = "a\"b\\c\x01\n";
    summary.facts = {{"model", "X"}};
    const std::vector<ActionView> actions = {action("media.stop"), volume_action(3)};
    const std::string text =
        "[\"ready\",{\"facts\":[{\"key\":\"model\",\"value\":\"X\"}],\"state\":\"a\\\"b\\\\c\\u0001"
        "\\n\"},[[\"media.stop\",true,[]],[\"media.set_volume\",true,[{\"current\":3,\"max\":100,"
        "\"min\":0,\"name\":\"volume\",\"step\":1,\"type\":\"integer\"}]]]]";
    EXPECT_EQ(control_state_revision(ControlStatus::Ready, summary, actions), icon_hash(text));
}

// IPP and ONVIF are demoted to ReadOnly and are not controllable, yet still list both actions. An
// unauthorized renderer keeps Ready here and only loses its actions; the unauthorized status seen
// in the route test is not produced by this function.
TEST(ControlState, StatusAndActionsByAdapterAndAuthorization) {
    struct Case {
        ControlAdapter adapter;
        bool authorized;
        ControlStatus status;
        std::size_t actions;
        bool controllable;
    };
    const Case cases[] = {
        {ControlAdapter::UpnpAv, true, ControlStatus::Ready, 2, true},
        {ControlAdapter::Ipp, true, ControlStatus::ReadOnly, 2, false},
        {ControlAdapter::Onvif, true, ControlStatus::ReadOnly, 2, false},
        {ControlAdapter::UpnpAv, false, ControlStatus::Ready, 0, true},
    };
    for (const Case& c : cases) {
        const ControlState state = build_control_state(
            kCap, c.adapter, ControlStatus::Ready, c.authorized, renderer_report(), std::nullopt);
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state.actions.size(), c.actions);
        EXPECT_EQ(state.readiness.controllable, c.controllable);
        EXPECT_TRUE(state.readiness.reachable);
        EXPECT_TRUE(state.readiness.enriched);
    }
}

// Neither the pending flag nor placement enters the revision. action_available stays true while
// some other action is not pending, and turns false when the pending action is the only one. A
// change of volume alters the revision.
TEST(ControlState, PendingAndPlacementLeaveTheRevision) {
    AdapterReport report = renderer_report();
    const ControlState plain = build_control_state(
        kCap, ControlAdapter::UpnpAv, ControlStatus::Ready, true, report, std::nullopt);
    report.actions[0].placement = ActionPlacement::Confirmed;
    const ControlState pending = build_control_state(
        kCap, ControlAdapter::UpnpAv, ControlStatus::Ready, true, report, "media.stop");
    EXPECT_EQ(plain.state_revision, pending.state_revision);
    EXPECT_TRUE(pending.actions[0].pending);
    EXPECT_FALSE(pending.actions[1].pending);
    EXPECT_TRUE(pending.readiness.action_available);

    report.actions.pop_back();
    const ControlState only = build_control_state(kCap, ControlAdapter::UpnpAv,
                                                  ControlStatus::Ready, true, report, "media.stop");
    EXPECT_FALSE(only.readiness.action_available);

    AdapterReport louder = renderer_report();
    louder.summary.volume = 43;
    louder.actions[1] = volume_action(43);
    EXPECT_NE(build_control_state(kCap, ControlAdapter::UpnpAv, ControlStatus::Ready, true, louder,
                                  std::nullopt)
                  .state_revision,
              plain.state_revision);
}

// control_state_record keeps the declared key order: capability_id, adapter and state_revision
// first, then action fields id, placement, enabled, pending, destructive, requires_confirmation,
// then parameter fields name, type, min, max, step, current. control_state_value sorts the keys
// alphabetically. An unset mute is omitted from the summary, and an empty report serializes as
// "actions":[].
TEST(ControlState, JsonKeyOrders) {
    AdapterReport report = renderer_report();
    report.summary.mute.reset();
    const ControlState state = build_control_state(
        kCap, ControlAdapter::UpnpAv, ControlStatus::Ready, true, report, std::nullopt);
    const std::string declared = write_json(control_state_record(state));
    EXPECT_TRUE(declared.starts_with(
        "{\"capability_id\":\"7\",\"adapter\":\"upnp-av\",\"state_revision\":"));
    EXPECT_NE(declared.find("\"summary\":{\"state\":\"PLAYING\",\"volume\":42},\"actions\":[{"
                            "\"id\":\"media.stop\",\"placement\":\"tile\",\"enabled\":true,"
                            "\"pending\":false,\"destructive\":false,\"requires_confirmation\":"
                            "false},{"),
              std::string::npos)
        << declared;
    EXPECT_NE(declared.find("\"parameters\":[{\"name\":\"volume\",\"type\":\"integer\",\"min\":0,"
                            "\"max\":100,\"step\":1,\"current\":42}]"),
              std::string::npos);
    const std::string sorted = write_json(control_state_value(state));
    EXPECT_TRUE(sorted.starts_with("{\"actions\":[{\"destructive\":false,\"enabled\":true"));
    EXPECT_NE(sorted.find("\"readiness\":{\"action_available\":true,\"authorized\":true"),
              std::string::npos);

    AdapterReport muted;
    muted.summary.mute = false;
    const std::string text = write_json(control_state_record(build_control_state(
        kCap, ControlAdapter::Ipp, ControlStatus::Ready, true, muted, std::nullopt)));
    EXPECT_NE(text.find("\"summary\":{\"mute\":false},\"actions\":[]}"), std::string::npos);
}

// Without a state, the error body holds only error and message. With a state, the body appends it
// in the sorted form, starting with actions and adapter.
TEST(ControlError, StatusesAndBody) {
    const std::pair<ControlErrorKind, int> statuses[] = {
        {ControlErrorKind::NotControllable, 404},     {ControlErrorKind::Unauthorized, 403},
        {ControlErrorKind::ActionUnavailable, 409},   {ControlErrorKind::StaleState, 409},
        {ControlErrorKind::InvalidParameters, 400},   {ControlErrorKind::EndpointUnreachable, 502},
        {ControlErrorKind::ProtocolError, 502},       {ControlErrorKind::Timeout, 504},
        {ControlErrorKind::ConfirmationRequired, 428}};
    for (const auto& [kind, status] : statuses) EXPECT_EQ(control_error_status(kind), status);
    const Response reply = control_error(
        {ControlErrorKind::ConfirmationRequired, "confirm this action"}, std::nullopt);
    EXPECT_EQ(reply.status, 428);
    EXPECT_EQ(reply.body,
              "{\"error\":\"confirmation_required\",\"message\":\"confirm this action\"}");
    const ControlState state = build_control_state(
        kCap, ControlAdapter::UpnpAv, ControlStatus::NotGranted, true, {}, std::nullopt);
    const Response stale = control_error({ControlErrorKind::StaleState, "x"}, state);
    EXPECT_EQ(stale.status, 409);
    EXPECT_TRUE(
        stale.body.starts_with("{\"error\":\"stale_state\",\"message\":\"x\",\"state\":{"
                               "\"actions\":[],\"adapter\":\"upnp-av\""))
        << stale.body;
}

// Trace: a fault recorded with no context matches only a query with no context. Recording it again
// under STOPPED makes STOPPED match but not PLAYING. Stop recorded with 401 under PLAYING matches
// a context-free query. A later 402 with no context stops that query from matching. Another
// capability never matches.
TEST(FaultMemo, CodesAndContexts) {
    ActionFaultMemo memo;
    EXPECT_FALSE(action_known_to_fail(memo, kCap, "media.play", std::nullopt));
    record_action_fault(memo, kCap, "media.play", 701, std::nullopt);
    EXPECT_TRUE(action_known_to_fail(memo, kCap, "media.play", std::nullopt));
    EXPECT_FALSE(action_known_to_fail(memo, kCap, "media.play", "STOPPED"));
    record_action_fault(memo, kCap, "media.play", 701, "STOPPED");
    EXPECT_TRUE(action_known_to_fail(memo, kCap, "media.play", "STOPPED"));
    EXPECT_FALSE(action_known_to_fail(memo, kCap, "media.play", "PLAYING"));
    record_action_fault(memo, kCap, "media.stop", 401, "PLAYING");
    EXPECT_TRUE(action_known_to_fail(memo, kCap, "media.stop", std::nullopt));
    record_action_fault(memo, kCap, "media.stop", 402, std::nullopt);
    EXPECT_FALSE(action_known_to_fail(memo, kCap, "media.stop", std::nullopt));
    EXPECT_FALSE(action_known_to_fail(memo, core::CapabilityId{8}, "media.play", std::nullopt));
}

}  // namespace

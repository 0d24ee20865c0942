/*
 * Registers the device-control HTTP handlers and implements them as coroutines. Each capability
 * handler reads the current world snapshot and runs `run_gate`, which fills a `Gate` step by step
 * with the capability, adapter, entity and, for reads and actions, an endpoint target. It then
 * checks the client's network and any stored control block. Reads answer with a state from
 * `control_session_check`. Grants write or delete a block, drop the cached report and ask the
 * world for a refresh. Actions take a per-capability permit so that only one runs at a time, then
 * `run_permitted_action` validates the request against a fresh state before calling the device.
 */
#include "src/control/control_routes.hpp"

#include <cstdio>

#include "core/world/queries_neighbors.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/control/action_body.hpp"
#include "src/control/control_access.hpp"
#include "src/control/control_action.hpp"
#include "src/control/control_session.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;

// Limit in bytes, checked before the body is parsed; a larger body gets InvalidParameters "body
// too large" and is not audited.
constexpr std::size_t kActionBodyLimit = 16384;
constexpr std::size_t kGrantBodyLimit = 4096;

// One error for a malformed id, an unknown capability, a missing or inactive entity and a
// capability without an adapter, so a client cannot tell these cases apart.
ControlError not_controllable() {
    return {ControlErrorKind::NotControllable, "no such controllable capability"};
}

// What the capability gate found; `adapter` is set as soon as the capability has one, so that
// a later failing step can still be audited.
struct Gate {
    const core::Capability* capability = nullptr;
    const core::Entity* entity = nullptr;
    std::optional<ControlAdapter> adapter;
    std::optional<ControlTarget> target;
};

// Grant stops once the adapter is known: it skips the absence check and target selection, so a
// grant can be stored for an absent capability or one with no usable endpoint.
enum class GateSteps { All, Grant };

// Order matters: id parse, capability lookup, adapter, active entity, presence (All only), adapter
// required, then target (All only). On failure `gate` keeps whatever was filled so far.
std::expected<void, ControlError> run_gate(const core::World& world, std::string_view id,
                                           GateSteps steps, Gate& gate) {
    const auto parsed = core::parse_id<core::CapabilityId>(id, "capability");
    if (!parsed) return std::unexpected(not_controllable());
    const auto found = world.capabilities.find(*parsed);
    if (found == world.capabilities.end()) return std::unexpected(not_controllable());
    gate.capability = &found->second;
    // The adapter is picked before the entity is checked, so an inactive entity still leaves
    // capability and adapter set and the refusal can be audited.
    gate.adapter = pick_control_adapter(world, *gate.capability);
    gate.entity = world.entity(gate.capability->entity_id);
    if (!gate.entity || !gate.entity->is_active()) return std::unexpected(not_controllable());
    // An absent capability is reported as EndpointUnreachable rather than NotControllable, but
    // only when the full gate runs.
    if (steps == GateSteps::All && gate.capability->presence == core::Presence::Absent) {
        return std::unexpected(
            ControlError{ControlErrorKind::EndpointUnreachable, "capability is absent"});
    }
    if (!gate.adapter) return std::unexpected(not_controllable());
    if (steps == GateSteps::Grant) return {};
    // Neighbor entries are read at the current time and routes are read fresh for each request;
    // this is done only when a target is needed.
    const core::HostContext hosts{core::neighbor_entries(world, core::Timestamp::now()),
                                  read_routes()};
    gate.target = select_control_target(world, *gate.capability, *gate.adapter, hosts);
    if (!gate.target) {
        return std::unexpected(
            ControlError{ControlErrorKind::EndpointUnreachable, "no usable endpoint"});
    }
    return {};
}

// Always 200: refusals that still describe a state, such as Unauthorized or NotGranted, travel in
// the body's status, with keys in declared order.
Response state_reply(const ControlState& state) {
    Response reply;
    reply.status = 200;
    reply.set_header("content-type", "application/json");
    reply.body = write_json(control_state_record(state));
    return reply;
}

// Passes an empty report and no pending action. For any status other than Ready or ReadOnly the
// result has no actions and an empty summary, and its revision covers only the status.
ControlState plain_state(const Gate& gate, ControlStatus status, bool authorized) {
    return build_control_state(gate.capability->id, *gate.adapter, status, authorized, {},
                               std::nullopt);
}

// Gives the action permit back when the request is done, on every path.
class PermitHold {
  public:
    explicit PermitHold(std::shared_ptr<ActionPermit> permit) : permit_(std::move(permit)) {}
    PermitHold(const PermitHold&) = delete;
    PermitHold& operator=(const PermitHold&) = delete;
    // The destructor clears the flag, so the permit is released on every return path. Copying is
    // deleted so one take yields exactly one release.
    ~PermitHold() { permit_->taken.store(false); }

  private:
    std::shared_ptr<ActionPermit> permit_;
};

// The map lock is held only to find or create the slot; the take itself is a compare-exchange
// outside the lock. Example: two POSTs for one capability get the same permit, the first flips
// false to true, the second sees true and gets nullopt.
std::optional<std::shared_ptr<ActionPermit>> try_take_permit(ControlShared& shared,
                                                             core::CapabilityId capability) {
    std::shared_ptr<ActionPermit> permit;
    {
        std::scoped_lock held(shared.action_locks_lock);
        auto& slot = shared.action_locks[capability];
        if (!slot) slot = std::make_shared<ActionPermit>();
        permit = slot;
    }
    bool expected = false;
    if (!permit->taken.compare_exchange_strong(expected, true)) return std::nullopt;
    return permit;
}

// Gate errors come first, so an unknown capability is reported as an error even to a client whose
// network is not allowed. The allow test is computed before the snapshot await.
asio::awaitable<Response> get_capability_control(AppState state, PeerAddress peer, std::string id) {
    const bool allowed =
        control_client_allowed(state.control_state->client_networks, peer_ip(peer));
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    Gate gate;
    if (auto passed = run_gate(snapshot->world, id, GateSteps::All, gate); !passed) {
        co_return control_error(passed.error(), std::nullopt);
    }
    if (!allowed) co_return state_reply(plain_state(gate, ControlStatus::Unauthorized, false));
    if (control_blocked(*state.control_state, *gate.entity, *gate.capability, *gate.adapter)) {
        co_return state_reply(plain_state(gate, ControlStatus::NotGranted, false));
    }
    auto checked = co_await control_session_check(state.control_state, state.fetch_ctx,
                                                  gate.capability->id, *gate.adapter, *gate.target,
                                                  std::chrono::steady_clock::now());
    // Only a ProtocolError kind maps to the ProtocolError status; every other check failure shows
    // as Unreachable. Authorized is true because the network and grant checks have passed.
    if (!checked) {
        const ControlStatus status = checked.error().kind == ControlErrorKind::ProtocolError
                                         ? ControlStatus::ProtocolError
                                         : ControlStatus::Unreachable;
        co_return state_reply(plain_state(gate, status, true));
    }
    co_return state_reply(*checked);
}

// Empty text when the peer has no IP address.
std::string blocked_by_text(const PeerAddress& peer) {
    const auto ip = peer_ip(peer);
    return ip ? core::ip_text(*ip) : std::string();
}

// Checks run in this order: client network, body size, body shape, then the gate's Grant steps.
asio::awaitable<Response> put_control_grant(AppState state, PeerAddress peer, std::string id,
                                            std::string body) {
    if (!control_client_allowed(state.control_state->client_networks, peer_ip(peer))) {
        co_return control_error(
            {ControlErrorKind::Unauthorized, "this client may not grant control"}, std::nullopt);
    }
    if (body.size() > kGrantBodyLimit) {
        co_return control_error({ControlErrorKind::InvalidParameters, "body too large"},
                                std::nullopt);
    }
    const std::optional<bool> granted = read_grant_body(body);
    if (!granted) {
        co_return control_error(
            {ControlErrorKind::InvalidParameters, "expected {\"granted\": bool}"}, std::nullopt);
    }
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    Gate gate;
    if (auto passed = run_gate(snapshot->world, id, GateSteps::Grant, gate); !passed) {
        co_return control_error(passed.error(), std::nullopt);
    }
    ControlShared& control = *state.control_state;
    const std::string key = control_block_key(*gate.entity, *gate.capability);
    // Starts as an error, so a missing control store takes the storage-failure path below.
    std::expected<void, std::string> written = std::unexpected(std::string("no control store"));
    if (control.control_db) {
        LockedConnection& store = *control.control_db;
        std::scoped_lock held(store.lock);
        // Granting deletes the block; revoking stores one with the adapter text, the current time
        // in seconds and the peer's address.
        written = *granted ? delete_control_block(store, key)
                           : put_control_block(store, key, control_adapter_text(*gate.adapter),
                                               json_time_seconds_text(core::Timestamp::now()),
                                               blocked_by_text(peer));
    }
    // On a write failure the message goes to stderr and the client gets 500 {"error":"storage"}.
    // The cache, audit and refresh steps are skipped.
    if (!written) {
        const std::string line = "control grant: " + written.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        JsonValue failure = JsonValue::object();
        failure["error"] = "storage";
        co_return json_reply(500, failure);
    }
    // The cached report is dropped so the next check queries the device instead of reusing it. The
    // refresh send's result is ignored.
    forget_report(control, gate.capability->id);
    control_audit_log(*gate.capability, *gate.adapter, *granted ? "grant" : "revoke", std::nullopt);
    (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
    JsonValue answer = JsonValue::object();
    answer["granted"] = *granted;
    co_return json_reply(200, answer);
}

// A refused or failed action: the error, and the fresh state for a stale revision.
struct Refusal {
    ControlError error;
    // Set only for StaleState, so the client gets the current revision along with the refusal.
    std::optional<ControlState> state;
};

// Steps after the permit: state, checks, run. Audited by the caller from the result.
asio::awaitable<std::expected<Response, Refusal>> run_permitted_action(AppState state, Gate gate,
                                                                       std::string action,
                                                                       ActionBody body) {
    ControlShared& control = *state.control_state;
    const core::CapabilityId capability = gate.capability->id;
    // Validation runs against this state, either a fresh query or, for adapters other than UpnpAv,
    // a report up to 29 s old.
    auto checked = co_await control_session_check(state.control_state, state.fetch_ctx, capability,
                                                  *gate.adapter, *gate.target,
                                                  std::chrono::steady_clock::now());
    if (!checked) co_return std::unexpected(Refusal{std::move(checked.error()), std::nullopt});
    const ControlState& current = *checked;
    const ActionView* view = nullptr;
    // The action id must match one of the published actions. There are none unless the state is
    // Ready or ReadOnly and authorized.
    for (const ActionView& offered : current.actions) {
        if (offered.id == action) {
            view = &offered;
            break;
        }
    }
    if (!view) {
        co_return std::unexpected(
            Refusal{ControlError{ControlErrorKind::ActionUnavailable, "action is not published"},
                    std::nullopt});
    }
    // A pending action is refused as well as a disabled one.
    if (!view->enabled || view->pending) {
        co_return std::unexpected(Refusal{ControlError{ControlErrorKind::ActionUnavailable,
                                                       "action is not available in this state"},
                                          std::nullopt});
    }
    // Every parameter in the body must be declared by the action; undeclared names are refused
    // before the request is built.
    for (const auto& [name, value] : body.parameters.items()) {
        const bool declared = std::any_of(view->parameters.begin(), view->parameters.end(),
                                          [&](const ParameterSpec& s) { return s.name == name; });
        if (!declared) {
            co_return std::unexpected(
                Refusal{ControlError{ControlErrorKind::InvalidParameters, "unknown parameter"},
                        std::nullopt});
        }
    }
    auto request = build_action_request(*view, body.parameters);
    if (!request) co_return std::unexpected(Refusal{std::move(request.error()), std::nullopt});
    // The revision is compared only after the parameters are validated, so a malformed request is
    // reported as such even when stale. Example: a volume change since the client's GET changes
    // the summary hash, and the refusal carries the current state.
    if (body.expected_revision != current.state_revision) {
        Refusal stale{ControlError{ControlErrorKind::StaleState, "state changed; refresh first"},
                      current};
        co_return std::unexpected(std::move(stale));
    }
    // Confirmation is checked last, after the revision, so a confirmed retry needs both a current
    // revision and the flag.
    if (view->requires_confirmation && !body.confirmed) {
        co_return std::unexpected(
            Refusal{ControlError{ControlErrorKind::ConfirmationRequired, "confirm this action"},
                    std::nullopt});
    }
    {
        // The action is recorded as pending while the device call runs, so a concurrent GET shows
        // it pending and not available.
        std::scoped_lock held(control.pending_lock);
        control.pending_actions.insert_or_assign(capability, action);
    }
    auto outcome = co_await run_control_action(state.control_state, state.fetch_ctx, capability,
                                               *gate.target, std::move(*request));
    {
        // The pending entry is removed whether or not the call succeeded, and the report is
        // dropped so the following check re-queries the device.
        std::scoped_lock held(control.pending_lock);
        control.pending_actions.erase(capability);
    }
    forget_report(control, capability);
    // Failures return after cleanup and are audited by the caller; success is audited here with no
    // error kind.
    if (!outcome) co_return std::unexpected(Refusal{std::move(outcome.error()), std::nullopt});
    control_audit_log(*gate.capability, *gate.adapter, action, std::nullopt);
    // If the follow-up check fails, the action still answers ok, with an Unreachable state instead
    // of an error.
    auto after = co_await control_session_check(state.control_state, state.fetch_ctx, capability,
                                                *gate.adapter, *gate.target,
                                                std::chrono::steady_clock::now());
    const ControlState fresh =
        after ? std::move(*after) : plain_state(gate, ControlStatus::Unreachable, true);
    JsonValue answer = JsonValue::object();
    // `open_url` appears only when the action returned a URL. The state uses sorted keys because
    // it is nested inside this answer.
    if (*outcome) answer["open_url"] = **outcome;
    answer["result"] = "ok";
    answer["state"] = control_state_value(fresh);
    co_return json_reply(200, answer);
}

// The network test is computed first but applied after the gate. Size and parse failures return
// before the gate and are never audited.
asio::awaitable<Response> dispatch_control_action(AppState state, PeerAddress peer, std::string id,
                                                  std::string action, std::string raw_body) {
    const bool allowed =
        control_client_allowed(state.control_state->client_networks, peer_ip(peer));
    if (raw_body.size() > kActionBodyLimit) {
        co_return control_error({ControlErrorKind::InvalidParameters, "body too large"},
                                std::nullopt);
    }
    std::optional<ActionBody> body = read_action_body(raw_body);
    if (!body) {
        co_return control_error(
            {ControlErrorKind::InvalidParameters, "body is not a valid action request"},
            std::nullopt);
    }
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    Gate gate;
    // Refusals are audited only once the gate has found both capability and adapter.
    auto refuse = [&](const ControlError& error) {
        if (gate.capability && gate.adapter) {
            control_audit_log(*gate.capability, *gate.adapter, action, error.kind);
        }
        return control_error(error, std::nullopt);
    };
    if (auto passed = run_gate(snapshot->world, id, GateSteps::All, gate); !passed) {
        co_return refuse(passed.error());
    }
    if (!allowed) {
        co_return refuse({ControlErrorKind::Unauthorized, "this client may not control devices"});
    }
    if (control_blocked(*state.control_state, *gate.entity, *gate.capability, *gate.adapter)) {
        co_return refuse(
            {ControlErrorKind::Unauthorized, "control is not granted for this capability"});
    }
    // A busy permit is refused without an audit entry.
    auto permit = try_take_permit(*state.control_state, gate.capability->id);
    if (!permit) {
        co_return control_error(
            {ControlErrorKind::ActionUnavailable, "another action is still running"}, std::nullopt);
    }
    // The hold lives until this coroutine returns, so the permit stays taken through the follow-up
    // state check and reply.
    const PermitHold hold(std::move(*permit));
    auto done = co_await run_permitted_action(state, gate, action, std::move(*body));
    if (!done) {
        control_audit_log(*gate.capability, *gate.adapter, action, done.error().error.kind);
        co_return control_error(done.error().error, done.error().state);
    }
    co_return std::move(*done);
}

// Reports only whether the client's network is allowed; grants per capability are not considered.
asio::awaitable<Response> get_control_session(AppState state, PeerAddress peer) {
    JsonValue body = JsonValue::object();
    body["authorized"] =
        control_client_allowed(state.control_state->client_networks, peer_ip(peer));
    co_return json_reply(200, body);
}

// A missing path parameter becomes an empty string.
std::string param(const Request& request, std::string_view name) {
    return std::string(request.param(name).value_or(""));
}

}  // namespace

// Handlers capture the state by value. PUT and POST move the request body into the coroutine.
void add_control_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/control/session"}] = {
        [state](Request& request) { return get_control_session(state, request.peer); }, false,
        std::nullopt};
    handlers[{"GET", "/api/capabilities/{id}/control"}] = {
        [state](Request& request) {
            return get_capability_control(state, request.peer, param(request, "id"));
        },
        false, std::nullopt};
    handlers[{"PUT", "/api/capabilities/{id}/control/grant"}] = {
        [state](Request& request) {
            return put_control_grant(state, request.peer, param(request, "id"),
                                     std::move(request.body));
        },
        true, std::nullopt};
    handlers[{"POST", "/api/capabilities/{id}/actions/{action}"}] = {
        [state](Request& request) {
            return dispatch_control_action(state, request.peer, param(request, "id"),
                                           param(request, "action"), std::move(request.body));
        },
        true, std::nullopt};
}

}  // namespace karvo

/*
 * Serves the manual-entry routes through the world actor. Create allocates a fresh capability pin
 * under the manual-pins lock, resolves the entry's host against a world snapshot into an
 * observation and sends it as a Create operation. Edit requires the id to name an unretracted
 * observation whose entry pin is still live, then sends an Edit that keeps that pin. Remove sends
 * a Retract and, on success, hands the pin to retirement on the blocking pool. After a save with a
 * capability id, create may group a newly made routed host, and both create and edit start an icon
 * refresh.
 */
#include "src/entries/manual_entries.hpp"

#include <boost/asio/this_coro.hpp>
#include <cstdio>
#include <mutex>
#include <variant>

#include "core/text/uuid_text.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "src/actor/world_actor_requests.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/entries/entry_address.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/entries/entry_host.hpp"
#include "src/entries/manual_pins.hpp"
#include "src/entries/retired_pins.hpp"
#include "src/http/json_reply.hpp"
#include "src/icons/icon_refresh.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"

namespace karvo {
namespace {

using Saved = std::expected<EntrySaved, Reject>;

// The address of a new host made for an entry behind a router: the first Entry host that is
// an address, when the observation made a host pin.
std::optional<core::IpAddr> routed_address(const core::Observation& observation) {
    // A "host-pin" extension marks an observation that made a new host; without one, its Entry
    // hosts belong to an existing host and nothing is grouped.
    const bool new_host = std::ranges::any_of(observation.payload, [](const core::Attribute& a) {
        const auto* ext = core::attribute_if<core::attr::Extension>(a);
        return ext && ext->key == "host-pin";
    });
    if (!new_host) return std::nullopt;
    for (const auto& attribute : observation.payload) {
        const auto* entry = core::attribute_if<core::attr::Entry>(attribute);
        if (!entry) continue;
        // The first Entry whose host parses as an IP wins; a host name such as "nas.local" is
        // skipped.
        if (auto ip = core::parse_ip_addr(entry->host)) return ip;
    }
    return std::nullopt;
}

// A new host behind a router joins the group of its address, else "external", unless it has
// one already. Failures are only printed.
void group_routed_host(const AppState& state, const WorldSnapshot& snapshot,
                       core::CapabilityId capability_id, const core::IpAddr& address) {
    const auto& world = snapshot.world;
    const auto capability = world.capabilities.find(capability_id);
    if (capability == world.capabilities.end()) return;
    const auto entity = world.entities.find(capability->second.entity_id);
    if (entity == world.entities.end()) return;
    const std::string key = device_key(entity->second);
    const NamesMap groups = load_device_groups(*state.names_db);
    // An entity that already has any group keeps it.
    if (groups.contains(key)) return;
    const auto by_address = groups.find("ip:" + core::ip_text(address));
    // The group stored under "ip:" plus the address text is used when present, else "external".
    const std::string group = by_address != groups.end() ? by_address->second : "external";
    std::expected<void, std::string> set;
    {
        // Only the write takes the names lock; a failure is printed and does not affect the
        // entry's answer.
        std::scoped_lock lock(state.names_db->lock);
        set = set_device_group(state.names_db->connection, key, group);
    }
    if (!set) std::fprintf(stderr, "routed host group: %s\n", set.error().c_str());
}

boost::asio::awaitable<void> start_icon_refresh(const AppState& state,
                                                const std::optional<core::CapabilityId>& id) {
    if (!id) co_return;
    // The refresh is spawned on the current executor and not awaited; an absent capability id does
    // nothing.
    spawn_icon_refresh(co_await boost::asio::this_coro::executor, state, *id);
}

// The pin of an edited entry must still be live and of an entry.
bool pin_is_live(LockedConnection& pins, std::string_view pin) {
    // A text that is not a valid UUID is never live.
    const auto canonical = core::normalize_uuid(pin);
    if (!canonical) return false;
    std::scoped_lock lock(pins.lock);
    auto live = is_live_manual_pin(pins.connection, *canonical, kCapabilityPin);
    // A database error counts as not live, since `live && *live` is false for an unexpected value.
    return live && *live;
}

Response saved_reply(const Saved& saved) {
    if (!saved) return reject_reply(saved.error());
    return json_reply(200, entry_saved_json(*saved));
}

}  // namespace

JsonValue entry_saved_json(const EntrySaved& saved) {
    JsonValue body = JsonValue::object();
    body["capability_id"] =
        saved.capability_id ? JsonValue(core::id_text(*saved.capability_id)) : JsonValue(nullptr);
    body["observation_id"] =
        saved.observation_id ? JsonValue(core::id_text(*saved.observation_id)) : JsonValue(nullptr);
    body["revision"] = saved.revision;
    return body;
}

boost::asio::awaitable<Saved> send_entry_op(AppState state, ManualEntryOp op) {
    auto reply = co_await send_manual_entry(state.world_tx, std::move(op));
    // Only a failed request is turned into a Reject here; the actor's reply, saved or refused,
    // passes through unchanged.
    if (!reply) co_return Saved(std::unexpect, manual_entry_request_error(reply.error()));
    co_return std::move(*reply);
}

boost::asio::awaitable<Saved> create_manual_entry(AppState state, EntryInput input) {
    if (std::holds_alternative<core::HostChoice::Keep>(input.host.choice)) {
        // Keep is refused with 400 because a new entry has no host to keep.
        co_return Saved(std::unexpect, make_reject(400, "host_required", "新入口需要选择宿主"));
    }
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    std::expected<std::string, std::string> allocated;
    {
        std::scoped_lock lock(state.manual_pins_db->lock);
        // The lock covers only the insert of the new pin.
        allocated = allocate_manual_pin(state.manual_pins_db->connection, kCapabilityPin);
    }
    auto pin = internal_on_error(std::move(allocated));
    if (!pin) co_return Saved(std::unexpect, std::move(pin.error()));

    // Read before `input` is moved into resolve_entry_host, which consumes it.
    const bool auto_host = std::holds_alternative<core::HostChoice::Auto>(input.host.choice);
    auto observation = co_await resolve_entry_host(entry_host_deps(state), snapshot->world,
                                                   std::move(input), std::move(*pin), std::nullopt);
    if (!observation) co_return Saved(std::unexpect, std::move(observation.error()));
    // Only an Auto host choice is checked for a routed host.
    const auto routed = auto_host ? routed_address(*observation) : std::nullopt;

    ManualEntryOp op{ManualEntryOp::Create{std::move(*observation)}};
    auto saved = co_await send_entry_op(state, std::move(op));
    // A refusal, or a save with no capability id, skips grouping and the icon refresh.
    if (!saved || !saved->capability_id) co_return saved;
    if (routed) {
        // The snapshot taken before the save predates it, so a fresh one is read to find the new
        // capability and its entity.
        const auto fresh = co_await current_world_snapshot(*state.snapshot_slot);
        group_routed_host(state, *fresh, *saved->capability_id, *routed);
    }
    co_await start_icon_refresh(state, saved->capability_id);
    co_return saved;
}

boost::asio::awaitable<Saved> edit_manual_entry(AppState state, std::string id_text,
                                                std::string body) {
    // The id is checked before the body, so a bad id is reported even with a bad body.
    const auto id = parse_entry_id(id_text);
    if (!id) co_return Saved(std::unexpect, id.error());
    auto input = parse_entry_input(body);
    if (!input) co_return Saved(std::unexpect, std::move(input.error()));
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    const core::World& world = snapshot->world;
    // The entry id is the id of its current observation.
    const core::ObservationId observation_id(*id);
    const auto found = world.observations.find(observation_id);
    if (found == world.observations.end()) {
        co_return Saved(std::unexpect, make_reject(404, "missing", "没有这条入口"));
    }
    // An observation with no entry pin was not entered by hand.
    const auto pin = core::first_entry_pin(found->second);
    if (!pin) {
        co_return Saved(std::unexpect, make_reject(400, "not_manual", "这不是手动登记的入口"));
    }
    // A retracted observation or a pin that is no longer live is refused with the pin's current
    // manual observation, if any, and the world revision.
    if (found->second.retracted_at || !pin_is_live(*state.manual_pins_db, *pin)) {
        co_return Saved(std::unexpect,
                        superseded_reject(world.manual_observation_for_pin(*pin), world.revision));
    }
    // The found pin and old observation are passed so the edit keeps the entry's pin.
    auto observation = co_await resolve_entry_host(entry_host_deps(state), world, std::move(*input),
                                                   *pin, found->second);
    if (!observation) co_return Saved(std::unexpect, std::move(observation.error()));
    ManualEntryOp op{ManualEntryOp::Edit{observation_id, std::move(*observation)}};
    auto saved = co_await send_entry_op(state, std::move(op));
    if (saved) co_await start_icon_refresh(state, saved->capability_id);
    co_return saved;
}

boost::asio::awaitable<Saved> remove_manual_entry(AppState state, core::ObservationId id,
                                                 ManualEntryOp::Saving saving) {
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    std::optional<std::string> pin;
    if (const auto found = snapshot->world.observations.find(id);
        found != snapshot->world.observations.end()) {
        // The pin is read from the snapshot before the Retract; an unknown id still sends the
        // Retract, only with no pin to retire.
        const auto pins = core::entry_pins(found->second.payload);
        if (!pins.empty()) pin = pins.front();
    }
    ManualEntryOp op{ManualEntryOp::Retract{id}, saving};
    auto saved = co_await send_entry_op(state, std::move(op));
    // Retirement starts only after a successful save and is not awaited by the answer.
    if (saved && pin) start_pin_retirement(state, std::move(*pin));
    co_return saved;
}

boost::asio::awaitable<Response> post_manual_entry(AppState state, std::string body) {
    auto input = parse_entry_input(body);
    if (!input) co_return reject_reply(input.error());
    co_return saved_reply(co_await create_manual_entry(std::move(state), std::move(*input)));
}

boost::asio::awaitable<Response> put_manual_entry(AppState state, std::string id,
                                                  std::string body) {
    // The raw id and body go to edit_manual_entry, which does the parsing.
    co_return saved_reply(co_await edit_manual_entry(std::move(state), std::move(id), std::move(body)));
}

boost::asio::awaitable<Response> delete_manual_entry(AppState state, std::string id_text) {
    const auto id = parse_entry_id(id_text);
    if (!id) co_return reject_reply(id.error());
    co_return saved_reply(co_await remove_manual_entry(std::move(state), core::ObservationId(*id)));
}

void add_manual_entry_routes(HandlerMap& handlers, const AppState& state) {
    const auto id_of = [](const Request& request) {
        // A missing "id" parameter becomes the empty text, which is left to parse_entry_id.
        return std::string(request.param("id").value_or(""));
    };
    // Each handler captures its own copy of the state.
    handlers[{"POST", "/api/manual-entries"}] = {
        [state](Request& request) { return post_manual_entry(state, request.body); }, true,
        std::nullopt};
    handlers[{"PUT", "/api/manual-entries/{id}"}] = {[state, id_of](Request& request) {
                                                         return put_manual_entry(
                                                             state, id_of(request), request.body);
                                                     },
                                                     true, std::nullopt};
    handlers[{"DELETE", "/api/manual-entries/{id}"}] = {
        [state, id_of](Request& request) { return delete_manual_entry(state, id_of(request)); },
        false, std::nullopt};
}

}  // namespace karvo

/*
 * Serves POST /api/inspect. add_inspect_route decodes a JSON body with a single "url" field and
 * passes the text to inspect_address. That takes a limiter slot and parses the text with the entry
 * rules. If the rules refuse it, bookmark_reason may answer that it belongs in a bookmark instead.
 * Otherwise the address is resolved to a site or LAN target and contacted once: by fetching the
 * page for http and https, or by a bare TCP connect for other schemes. The contact's fields become
 * the answer, and non-site targets also get host_suggestion's choice of entity, MAC or hostname.
 */
#include "src/entries/address_inspection.hpp"

#include <array>
#include <chrono>
#include <variant>

#include "core/json/values.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/entries/bookmark_url.hpp"
#include "src/entries/entry_address.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/fetch/fetch.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/http/body_decoding.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// The TCP connect limit for non-web schemes.
constexpr std::chrono::seconds kInspectConnectLimit{2};

constexpr std::array<json::FieldSpec, 1> kInspectFields = {
    json::FieldSpec{"url", json::FieldRule::Required}};

// Why an address the entry rules refuse belongs in a bookmark; none when it does not.
std::optional<std::string_view> bookmark_reason(std::string_view text) {
    auto bookmark = parse_bookmark_url(text);
    if (!bookmark) return std::nullopt;
    auto url = core::parse_url(bookmark->url);
    if (!url) return std::nullopt;
    // cifs is treated as smb, as parse_entry_address does, so a cifs address is not reported as an
    // unsupported scheme.
    const std::string scheme = bookmark->scheme == "cifs" ? "smb" : bookmark->scheme;
    if (!entry_scheme_port(scheme)) return "scheme";
    if (url->record().fragment) return "fragment";
    if (!url->username().empty()) return "user";
    return std::nullopt;
}

// fields becomes the answer object. lookup is set only when the peer was classed as LAN.
struct Contact {
    JsonValue fields = JsonValue::object();
    std::optional<core::IpAddr> lookup;  // a LAN address that answered
};

// On failure only reachable and error are set. On success the status, final URL, TLS report, and
// title and server (null when absent) are added.
boost::asio::awaitable<Contact> fetch_contact(const FetchContext& ctx,
                                              const EntryAddress& address) {
    Contact contact;
    auto page = co_await fetch_page(ctx, address.url.href());
    if (!page) {
        contact.fields["reachable"] = false;
        contact.fields["error"] = std::string(fetch_error_code(page.error()));
        co_return contact;
    }
    contact.fields["reachable"] = true;
    contact.fields["status"] = page->status;
    contact.fields["final_url"] = page->final_url.href();
    contact.fields["title"] = page->title ? JsonValue(*page->title) : JsonValue(nullptr);
    contact.fields["server"] = page->server ? JsonValue(*page->server) : JsonValue(nullptr);
    contact.fields["tls"] = serialize_tls_report(page->tls);
    if (page->address_class == AddressClass::Lan) contact.lookup = page->peer_address;
    co_return contact;
}

// Builds an http URL only so resolve_host can be reused. The first IPv4 address is preferred, else
// the first address. Connect errors other than Refused and Timeout are reported as Unreachable.
// The port field is always present.
boost::asio::awaitable<Contact> port_contact(const FetchContext& ctx, const EntryAddress& address) {
    Contact contact;
    contact.fields["port"] = address.port;
    const auto fail = [&](FetchError error) {
        contact.fields["reachable"] = false;
        contact.fields["error"] = std::string(fetch_error_code(error));
    };
    const std::string host =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    auto url = core::parse_url("http://" + host + ":" + std::to_string(address.port) + "/");
    if (!url) {
        fail(FetchError::BadUrl);
        co_return contact;
    }
    auto resolved = co_await resolve_host(ctx, *url);
    if (!resolved) {
        fail(resolved.error());
        co_return contact;
    }
    const auto& list = resolved->addresses;
    const auto v4 = std::ranges::find_if(list, [](const core::IpAddr& a) { return a.is_v4(); });
    const core::IpAddr peer = v4 != list.end() ? *v4 : list.front();
    auto socket = co_await connect_with_timeout(
        kInspectConnectLimit, boost::asio::ip::tcp::endpoint(to_asio_address(peer), address.port));
    if (!socket) {
        fail(socket.error() == FetchError::Refused   ? FetchError::Refused
             : socket.error() == FetchError::Timeout ? FetchError::Timeout
                                                     : FetchError::Unreachable);
        co_return contact;
    }
    contact.fields["reachable"] = true;
    if (resolved->address_class == AddressClass::Lan) contact.lookup = peer;
    co_return contact;
}

// Every key is present, null by default, and hostname is set only for named hosts. With a lookup
// address, exactly one entity there gives "entity"; zero or several fall through to a neighbour
// MAC, giving "mac". Without either, the answer is "none" for IP literals and "hostname" for
// names.
JsonValue host_suggestion(const EntryHostDeps& deps, const core::World& world,
                          const EntryAddress& address, const std::optional<core::IpAddr>& lookup) {
    JsonValue host = JsonValue::object();
    host["entity_id"] = nullptr;
    host["entity_name"] = nullptr;
    host["mac"] = nullptr;
    host["hostname"] = address.ip ? JsonValue(nullptr) : JsonValue(address.host);
    if (lookup) {
        const auto here = entities_at_address(world, *lookup);
        if (here.size() == 1) {
            host["suggested"] = "entity";
            host["entity_id"] = core::id_text(here[0]->id);
            host["entity_name"] = here[0]->display_name;
            return host;
        }
        if (auto mac = deps.neighbor_mac(*lookup)) {
            host["suggested"] = "mac";
            host["mac"] = *mac;
            return host;
        }
    }
    host["suggested"] = address.ip ? "none" : "hostname";
    return host;
}

}  // namespace

core::json::Status read_inspect_input(core::json::Reader& reader, InspectInput& out) {
    // Unknown keys are refused. The callback ignores the field index because "url" is the only
    // field.
    static const json::RecordSpec spec{"struct InspectInput", kInspectFields, json::UnknownKeys::Refuse};
    return json::read_record(
        reader, spec, [&](std::size_t, json::Reader& r) { return json::read_string(r, out.url); });
}

boost::asio::awaitable<Response> inspect_address(AppState state, EntryHostDeps deps,
                                                 std::string text) {
    // The permit is held in a local for the whole inspection. When none is available the request
    // is rejected before any parsing.
    auto permit = acquire_inspect_slot(state.inspect_limiter);
    if (!permit) co_return reject_reply(permit.error());

    auto address = parse_entry_address(text);
    if (!address) {
        // A bookmark-only address is still a 200 answer, carrying only reason and target_class.
        if (const auto reason = bookmark_reason(text)) {
            JsonValue answer = JsonValue::object();
            answer["reason"] = std::string(*reason);
            answer["target_class"] = "bookmark";
            co_return json_reply(200, answer);
        }
        co_return reject_reply(address.error());
    }
    auto target = co_await resolve_entry_address(deps.fetch_ctx, *address);
    if (!target) co_return reject_reply(target.error());
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);

    const auto* site = std::get_if<SiteTarget>(&*target);
    std::optional<core::IpAddr> lookup;
    // A LAN target's ip may be empty, for example for .local or dotless names, leaving no lookup
    // until the contact supplies one.
    if (const auto* lan = std::get_if<LanTarget>(&*target)) lookup = lan->ip;

    const bool web = address->scheme == "http" || address->scheme == "https";
    Contact contact;
    if (web) {
        contact = co_await fetch_contact(deps.fetch_ctx, *address);
    } else {
        contact = co_await port_contact(deps.fetch_ctx, *address);
    }
    JsonValue answer = std::move(contact.fields);
    // An address the contact actually reached overrides the one from resolution.
    if (contact.lookup) lookup = contact.lookup;
    answer["target_class"] = site ? "site" : "lan";
    answer["site"] = site ? JsonValue(site->host) : JsonValue(nullptr);
    answer["scheme"] = address->scheme;
    // Site targets get no host block.
    if (!site) answer["host"] = host_suggestion(deps, snapshot->world, *address, lookup);
    co_return json_reply(200, answer);
}

void add_inspect_route(HandlerMap& handlers, const AppState& state) {
    handlers[{"POST", "/api/inspect"}] = {
        [state](Request& request) -> boost::asio::awaitable<Response> {
            auto input = decode_json_body<InspectInput>(request, read_inspect_input);
            if (!input) {
                // The refusal is wrapped in an immediately invoked coroutine so both branches
                // return an awaitable<Response>.
                return [](Response refused) -> boost::asio::awaitable<Response> {
                    co_return refused;
                }(std::move(input.error()));
            }
            return inspect_address(state, entry_host_deps(state), std::move(input->url));
        },
        true, std::nullopt};
}

}  // namespace karvo

/*
 * Reads the live state of a controllable device and decides which actions to offer on it. UPnP
 * renderers are queried through a series of SOAP calls whose answers are gathered into
 * RendererFacts, and renderer_actions then applies the offer rules to them. ONVIF cameras report
 * device facts and a stream action, and IPP printers are handed to the IPP client. The renderer
 * description and SCPD action lists come from the shared renderer caches. The fault memo in the
 * shared state decides whether each offered action is enabled.
 */
#include "src/control/control_query.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "src/control/control_text.hpp"
#include "src/control/ipp_client.hpp"
#include "src/control/mini_xml.hpp"
#include "src/control/onvif_client.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using Query = std::expected<AdapterReport, ControlError>;

// One transport action: its public id, the UPnP action name, and the raw states in which it is
// offered; slots it does not need are left blank.
struct TransportRow {
    std::string_view id;
    std::string_view action;
    std::array<std::string_view, 3> states;
};

// For example, a raw state of PAUSED_PLAYBACK offers play, stop, previous and next, but not pause.
constexpr std::array<TransportRow, 5> kTransportRows = {{
    {"media.play", "Play", {"STOPPED", "PAUSED_PLAYBACK", "NO_MEDIA_PRESENT"}},
    {"media.pause", "Pause", {"PLAYING", "", ""}},
    {"media.stop", "Stop", {"PLAYING", "PAUSED_PLAYBACK", "TRANSITIONING"}},
    {"media.previous", "Previous", {"PLAYING", "PAUSED_PLAYBACK", ""}},
    {"media.next", "Next", {"PLAYING", "PAUSED_PLAYBACK", ""}},
}};

// The actions assumed to exist when a renderer does not say which actions it supports or allows.
constexpr std::array<std::string_view, 3> kFallbackActions = {"SetAVTransportURI", "Play", "Stop"};

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Renderers write action names in any case ("PLAY" for "Play").
bool contains_any_case(const std::vector<std::string>& names, std::string_view name) {
    const std::string lower = core::ascii_lowercase(name);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return core::ascii_lowercase(n) == lower; });
}

bool is_fallback(std::string_view name) {
    return std::find(kFallbackActions.begin(), kFallbackActions.end(), name) !=
           kFallbackActions.end();
}

// Without an SCPD action list, only the fallback names count as supported; with one, the name must
// appear in it, ignoring case.
bool supported(const RendererFacts& facts, std::string_view name) {
    if (!facts.avt_names) return is_fallback(name);
    return contains_any_case(*facts.avt_names, name);
}

// An action must be supported and also currently allowed, for example with no lists at all, Play
// and Stop pass but Pause does not.
bool allowed(const RendererFacts& facts, std::string_view name) {
    if (!supported(facts, name)) return false;
    return facts.transport_actions ? contains_any_case(*facts.transport_actions, name)
                                   : is_fallback(name);
}

ActionView offered(std::string id, ActionPlacement placement) {
    ActionView view;
    view.id = std::move(id);
    view.placement = placement;
    return view;
}

// Splits on commas, trims each piece and drops empty ones, so "Play, Stop,,Seek" gives three names
// and empty text gives none; the loop ends once at passes the end.
std::vector<std::string> split_actions(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = core::trim_white_space(text.substr(at, end - at));
        if (!piece.empty()) pieces.emplace_back(piece);
        at = end + 1;
    }
    return pieces;
}

// The title is rejected when it is empty, longer than 80 scalar values or holds a control
// character, and the summary then falls back to the current track id.
std::optional<std::string> title_of(std::string_view metadata) {
    if (metadata.empty()) return std::nullopt;
    auto title = xml_element_text(metadata, "title");
    if (!title || title->empty() || core::count_scalar_values(*title) > 80 ||
        has_control_character(*title)) {
        return std::nullopt;
    }
    return title;
}

// Returns a copy of the value so the caller owns it.
std::optional<std::string> value_of(const std::map<std::string, std::string>& values,
                                    const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// Argument lists for the queries: AVTransport calls take only InstanceID 0, while RenderingControl
// calls also name the Master channel.
const DeviceHeaders kInstance = {{"InstanceID", "0"}};
const DeviceHeaders kMaster = {{"InstanceID", "0"}, {"Channel", "Master"}};

// The query order is description, transport info, allowed actions, SCPD names, media info, then
// volume and mute; only failures of the description or of GetTransportInfo end the query with an
// error.
asio::awaitable<Query> query_renderer(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                      core::CapabilityId capability,
                                      control_target::UpnpAv target) {
    const auto now = std::chrono::steady_clock::now();
    auto description = co_await fetch_renderer_description(ctx, shared->renderer_caches,
                                                           target.location, target.udns, now);
    if (!description) co_return std::unexpected(std::move(description.error()));
    const std::shared_ptr<const RendererDescription> renderer = std::move(*description);
    AdapterReport report;
    // A renderer without AVTransport still counts as enriched, and its report has no actions.
    report.enriched = true;
    if (!renderer->av_transport) co_return report;
    const RendererService& avt = *renderer->av_transport;

    RendererFacts facts;
    auto info = co_await upnp_soap_action(ctx, avt, "GetTransportInfo", kInstance);
    if (!info) {
        // Only an unreachable device or a timeout drops the cached description, so the next query
        // fetches it again; other failures keep it.
        if (std::holds_alternative<device_call::Unreachable>(info.error()) ||
            std::holds_alternative<device_call::Timeout>(info.error())) {
            forget_renderer_description(shared->renderer_caches, target.location);
        }
        co_return std::unexpected(device_error_to_control_error(info.error()));
    }
    if (auto state = value_of(*info, "currenttransportstate")) {
        facts.raw_state = std::string(core::trim_white_space(*state));
    }
    auto listed = co_await upnp_soap_action(ctx, avt, "GetCurrentTransportActions", kInstance);
    // If this call fails, transport_actions stays unset and allowed falls back to the fallback
    // names.
    if (listed) {
        if (auto actions = value_of(*listed, "actions")) {
            facts.transport_actions = split_actions(*actions);
        }
    }
    facts.avt_names = co_await fetch_scpd_actions(ctx, shared->renderer_caches, avt, now);
    auto media = co_await upnp_soap_action(ctx, avt, "GetMediaInfo", kInstance);
    std::optional<std::string> title;
    if (media) {
        // The current URI must equal a track URL exactly before that track counts as current.
        if (auto uri = value_of(*media, "currenturi"); uri && !uri->empty()) {
            for (const RendererTrack& track : renderer->tracks) {
                if (track.url == *uri) {
                    facts.current_track = track.id;
                    break;
                }
            }
        }
        if (auto metadata = value_of(*media, "currenturimetadata")) title = title_of(*metadata);
    }
    if (renderer->rendering_control) {
        const RendererService& rc = *renderer->rendering_control;
        facts.rendering_control = true;
        auto volume = co_await upnp_soap_action(ctx, rc, "GetVolume", kMaster);
        if (volume) {
            if (auto text = value_of(*volume, "currentvolume")) facts.volume = read_volume(*text);
        }
        auto mute = co_await upnp_soap_action(ctx, rc, "GetMute", kMaster);
        if (mute) {
            if (auto text = value_of(*mute, "currentmute")) {
                const std::string_view trimmed = core::trim_white_space(*text);
                // Any text other than "true" or "1", such as "0" or "yes", reads as unmuted.
                facts.mute = trimmed == "true" || trimmed == "1";
            }
        }
        facts.rc_names = co_await fetch_scpd_actions(ctx, shared->renderer_caches, rc, now);
    }
    for (const RendererTrack& track : renderer->tracks) facts.tracks.push_back(track.id);

    if (facts.raw_state) report.summary.state = transport_state_word(*facts.raw_state);
    // A valid title from the metadata wins over the matched track id as the source.
    report.summary.source = title ? title : facts.current_track;
    report.summary.volume = facts.volume;
    report.summary.mute = facts.mute;
    report.actions = renderer_actions(*shared, capability, facts);
    co_return report;
}

std::optional<std::string> device_fact(std::string_view reply, std::string_view element) {
    const auto text = xml_element_text(reply, element);
    if (!text) return std::nullopt;
    // Trims the element text and strips control characters, passing 80 to the helper; text that
    // ends up empty yields no fact.
    std::string value = strip_control_characters(core::trim_white_space(*text), 80);
    if (value.empty()) return std::nullopt;
    return value;
}

asio::awaitable<Query> query_camera(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                    core::CapabilityId capability, control_target::Onvif target) {
    const std::string device_ns(kOnvifDeviceNamespace);
    AdapterReport report;
    auto info = co_await onvif_soap_call(ctx, target.device, device_ns, "GetDeviceInformation",
                                         "<tds:GetDeviceInformation/>");
    // GetDeviceInformation decides the outcome: success adds facts, a 401 fault marks
    // auth_required but keeps querying, and any other failure ends the query with an error.
    if (info) {
        const std::pair<std::string_view, std::string_view> keys[] = {
            {"manufacturer", "manufacturer"}, {"model", "model"}, {"firmware", "firmwareversion"}};
        for (const auto& [key, element] : keys) {
            if (auto value = device_fact(*info, element)) {
                report.summary.facts.push_back({std::string(key), std::move(*value)});
            }
        }
        report.enriched = true;
    } else if (const auto* fault = std::get_if<device_call::Fault>(&info.error());
               fault && fault->code == 401) {
        report.summary.state = "auth_required";
    } else {
        co_return std::unexpected(device_error_to_control_error(info.error()));
    }
    auto capabilities = co_await onvif_soap_call(
        ctx, target.device, device_ns, "GetCapabilities",
        "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>");
    // A failed capabilities call is not an error; the stream action is simply left out unless a
    // media service address is found.
    if (capabilities && onvif_media_xaddr(*capabilities, target.device)) {
        ActionView stream = offered("camera.open_stream", ActionPlacement::Detail);
        stream.enabled =
            !action_known_to_fail(shared->fault_memo, capability, stream.id, std::nullopt);
        report.actions.push_back(std::move(stream));
    }
    co_return report;
}

}  // namespace

std::string transport_state_word(std::string_view raw) {
    if (raw == "PLAYING") return "playing";
    if (raw == "STOPPED" || raw == "NO_MEDIA_PRESENT") return "stopped";
    // Both paused playback and paused recording read as "paused".
    if (raw == "PAUSED_PLAYBACK" || raw == "PAUSED_RECORDING") return "paused";
    if (raw == "TRANSITIONING") return "transitioning";
    return "unknown";
}

// For example, "+042" gives 42, while "256", "1000" and "-5" give none; the three-digit limit
// keeps value from overflowing.
std::optional<std::uint8_t> read_volume(std::string_view text) {
    text = core::trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Actions come out in a fixed order: transport rows in table order, then mute, volume and source.
// Mute and volume need RenderingControl, a value that was read, and the setter in the SCPD list
// when that list is known (exact case).
std::vector<ActionView> renderer_actions(ControlShared& shared, core::CapabilityId capability,
                                         const RendererFacts& facts) {
    std::vector<ActionView> actions;
    if (facts.raw_state) {
        for (const TransportRow& row : kTransportRows) {
            const bool in_state = std::find(row.states.begin(), row.states.end(),
                                            *facts.raw_state) != row.states.end();
            if (in_state && allowed(facts, row.action)) {
                actions.push_back(offered(std::string(row.id), ActionPlacement::Tile));
            }
        }
    }
    if (facts.rendering_control && facts.mute &&
        (!facts.rc_names || contains(*facts.rc_names, "SetMute"))) {
        ActionView mute = offered("media.mute", ActionPlacement::Tile);
        mute.parameters = {ParameterSpec{"mute", BooleanParameter{}, JsonValue(*facts.mute)}};
        actions.push_back(std::move(mute));
    }
    if (facts.rendering_control && facts.volume &&
        (!facts.rc_names || contains(*facts.rc_names, "SetVolume"))) {
        ActionView volume = offered("media.set_volume", ActionPlacement::Detail);
        // The parameter's default is the volume as read from the renderer.
        volume.parameters = {ParameterSpec{"volume", IntegerParameter{0, 100, 1},
                                           JsonValue(static_cast<unsigned>(*facts.volume))}};
        actions.push_back(std::move(volume));
    }
    // Source selection needs at least one track, and SetAVTransportURI must be allowed whenever
    // the renderer lists its allowed actions.
    if (!facts.tracks.empty() &&
        (!facts.transport_actions ||
         contains_any_case(*facts.transport_actions, "SetAVTransportURI"))) {
        ActionView source = offered("media.select_source", ActionPlacement::Detail);
        ChoiceParameter choice;
        for (const std::string& id : facts.tracks) choice.options.push_back({id, id});
        std::optional<JsonValue> current;
        if (facts.current_track) current = JsonValue(*facts.current_track);
        source.parameters = {ParameterSpec{"source", std::move(choice), std::move(current)}};
        actions.push_back(std::move(source));
    }
    for (ActionView& action : actions) {
        // Each action is enabled unless the fault memo records it failing for this capability in
        // the current raw state.
        action.enabled =
            !action_known_to_fail(shared.fault_memo, capability, action.id, facts.raw_state);
    }
    return actions;
}

asio::awaitable<Query> query_control_state(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                           core::CapabilityId capability, ControlTarget target) {
    if (auto* renderer = std::get_if<control_target::UpnpAv>(&target)) {
        co_return co_await query_renderer(std::move(shared), std::move(ctx), capability,
                                          std::move(*renderer));
    }
    if (auto* camera = std::get_if<control_target::Onvif>(&target)) {
        co_return co_await query_camera(std::move(shared), std::move(ctx), capability,
                                        std::move(*camera));
    }
    // Any target that is neither a renderer nor a camera is read as an IPP printer.
    co_return co_await ipp_adapter_call(std::move(ctx),
                                        std::get<control_target::Ipp>(target).printer);
}

}  // namespace karvo

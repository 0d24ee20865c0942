/*
 * Carries out a control action on the device behind a capability. run_control_action dispatches on
 * the target kind. A UPnP AV renderer goes through run_renderer, which fetches the cached
 * description, reads the transport state and sends one or more SOAP calls through media_step. An
 * IPP printer goes through run_printer, which only reads the queue page address. An ONVIF camera
 * goes through run_camera, which chains GetCapabilities, GetProfiles and GetStreamUri to reach a
 * stream address. Some device faults are written to the shared fault memo, and an unreachable
 * renderer's cached description is forgotten. A success yields text for the printer and camera,
 * and none for media.
 */
#include "src/control/control_action.hpp"

#include <chrono>

#include "core/base/unicode.hpp"
#include "src/control/ipp_client.hpp"
#include "src/control/mini_xml.hpp"
#include "src/control/onvif_client.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using Outcome = std::expected<std::optional<std::string>, ControlError>;

ControlError unavailable(std::string message) {
    return {ControlErrorKind::ActionUnavailable, std::move(message)};
}

struct MediaCall {
    bool rendering_control = false;
    std::string action;
    DeviceHeaders arguments;
};

// Mute and volume go to RenderingControl (first field true); the others go to AVTransport. The
// parameter must hold the matching type; for example media.mute with a non-bool parameter gives
// none. The volume goes out as decimal text, so 42 becomes "42". media.select_source is handled
// elsewhere and gives none here.
std::optional<MediaCall> media_call(const ActionRequest& request) {
    const DeviceHeaders instance = {{"InstanceID", "0"}};
    if (request.id == "media.play")
        return MediaCall{false, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}};
    if (request.id == "media.pause") return MediaCall{false, "Pause", instance};
    if (request.id == "media.stop") return MediaCall{false, "Stop", instance};
    if (request.id == "media.next") return MediaCall{false, "Next", instance};
    if (request.id == "media.previous") return MediaCall{false, "Previous", instance};
    if (const bool* mute = std::get_if<bool>(&request.parameter);
        request.id == "media.mute" && mute) {
        return MediaCall{
            true,
            "SetMute",
            {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", *mute ? "1" : "0"}}};
    }
    if (const auto* volume = std::get_if<std::uint8_t>(&request.parameter);
        request.id == "media.set_volume" && volume) {
        return MediaCall{true,
                         "SetVolume",
                         {{"InstanceID", "0"},
                          {"Channel", "Master"},
                          {"DesiredVolume", std::to_string(static_cast<unsigned>(*volume))}}};
    }
    return std::nullopt;
}

// One media call; a failure forgets the description or writes the memo as the fault says.
asio::awaitable<std::optional<ControlError>> media_step(ControlShared& shared, FetchContext ctx,
                                                        core::CapabilityId capability,
                                                        std::string location,
                                                        RendererService service, MediaCall call,
                                                        std::string memo_id,
                                                        std::optional<std::string> raw_state) {
    // A successful call needs nothing more, so no error is returned.
    auto done = co_await upnp_soap_action(std::move(ctx), std::move(service), call.action,
                                          std::move(call.arguments));
    if (done) co_return std::nullopt;
    const DeviceCallError& error = done.error();
    // After an unreachable or timed-out call, the cached description is dropped, so the next
    // action fetches it again.
    if (std::holds_alternative<device_call::Unreachable>(error) ||
        std::holds_alternative<device_call::Timeout>(error)) {
        forget_renderer_description(shared.renderer_caches, location);
    }
    // Only faults 401 and 701 are recorded, under the request id and with the transport state read
    // before the call.
    if (const auto* fault = std::get_if<device_call::Fault>(&error);
        fault && (fault->code == 401 || fault->code == 701)) {
        record_action_fault(shared.fault_memo, capability, memo_id, fault->code,
                            std::move(raw_state));
    }
    co_return device_error_to_control_error(error);
}

asio::awaitable<Outcome> run_renderer(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                      core::CapabilityId capability, control_target::UpnpAv target,
                                      ActionRequest request) {
    // The current steady time goes to the cache look-up, which may answer from a cached
    // description.
    auto description =
        co_await fetch_renderer_description(ctx, shared->renderer_caches, target.location,
                                            target.udns, std::chrono::steady_clock::now());
    if (!description) co_return std::unexpected(std::move(description.error()));
    const std::shared_ptr<const RendererDescription> renderer = std::move(*description);
    if (!renderer->av_transport) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::NotControllable, "no AVTransport service"});
    }
    const RendererService& avt = *renderer->av_transport;
    // If GetTransportInfo fails or lacks the state, raw_state stays none and the action still goes
    // ahead. The reply is searched under a lower-case key.
    std::optional<std::string> raw_state;
    DeviceHeaders instance = {{"InstanceID", "0"}};
    auto info = co_await upnp_soap_action(ctx, avt, "GetTransportInfo", std::move(instance));
    if (info) {
        if (auto found = info->find("currenttransportstate"); found != info->end()) {
            raw_state = found->second;
        }
    }

    if (request.id == "media.select_source") {
        const auto* source = std::get_if<std::string>(&request.parameter);
        const RendererTrack* track = nullptr;
        // The source must equal a track id of the description. A missing or non-string parameter
        // leaves track null and gives "unknown source".
        for (const RendererTrack& t : renderer->tracks) {
            if (source && t.id == *source) {
                track = &t;
                break;
            }
        }
        if (!track) {
            co_return std::unexpected(
                ControlError{ControlErrorKind::InvalidParameters, "unknown source"});
        }
        // Only a PLAYING state is stopped first and resumed after, so the new address takes
        // effect. For example, when playing the calls are Stop, SetAVTransportURI, Play; otherwise
        // only SetAVTransportURI. The first failing step ends the run, and earlier steps stay
        // done.
        const bool playing = raw_state == "PLAYING";
        std::vector<MediaCall> steps;
        if (playing) steps.push_back({false, "Stop", {{"InstanceID", "0"}}});
        steps.push_back(
            {false,
             "SetAVTransportURI",
             {{"InstanceID", "0"}, {"CurrentURI", track->url}, {"CurrentURIMetaData", ""}}});
        if (playing) steps.push_back({false, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}});
        for (MediaCall& step : steps) {
            auto failed = co_await media_step(*shared, ctx, capability, target.location, avt,
                                              std::move(step), request.id, raw_state);
            if (failed) co_return std::unexpected(std::move(*failed));
        }
        co_return std::nullopt;
    }

    std::optional<MediaCall> call = media_call(request);
    if (!call) co_return std::unexpected(unavailable("not a media action"));
    // Mute and volume need the RenderingControl service; a renderer without it cannot take them.
    if (call->rendering_control && !renderer->rendering_control) {
        co_return std::unexpected(unavailable("no RenderingControl"));
    }
    // Mute and volume go to RenderingControl; every other call goes to AVTransport.
    const RendererService& service = call->rendering_control ? *renderer->rendering_control : avt;
    auto failed = co_await media_step(*shared, ctx, capability, target.location, service,
                                      std::move(*call), request.id, raw_state);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return std::nullopt;
}

asio::awaitable<Outcome> run_printer(FetchContext ctx, control_target::Ipp target,
                                     ActionRequest request) {
    // open_queue is the only action this adapter takes.
    if (request.id != "printer.open_queue") {
        co_return std::unexpected(unavailable("printer adapter is read-only"));
    }
    auto report = co_await ipp_adapter_call(std::move(ctx), target.printer);
    if (!report) co_return std::unexpected(std::move(report.error()));
    // The first fact keyed "queue" gives the returned text; a report with none gives
    // ActionUnavailable.
    for (const ControlFact& fact : report->summary.facts) {
        if (fact.key == "queue") co_return fact.value;
    }
    co_return std::unexpected(unavailable("no queue page"));
}

// An answer goes on; a 401 is remembered as needing credentials; other failures as they are.
std::expected<std::string, ControlError> map_camera_reply(
    ControlShared& shared, core::CapabilityId capability,
    std::expected<std::string, DeviceCallError> reply) {
    if (reply) return std::move(*reply);
    if (const auto* fault = std::get_if<device_call::Fault>(&reply.error());
        fault && fault->code == 401) {
        // Recorded under "camera.open_stream" with no state, whatever SOAP step failed.
        record_action_fault(shared.fault_memo, capability, "camera.open_stream", 401, std::nullopt);
        return std::unexpected(unavailable("camera requires credentials"));
    }
    return std::unexpected(device_error_to_control_error(reply.error()));
}

std::optional<std::string> usable_stream(std::string_view reply, const core::Url& device) {
    const auto text = xml_element_text(reply, "uri");
    if (!text) return std::nullopt;
    auto url = core::parse_url(core::trim_white_space(*text));
    if (!url) return std::nullopt;
    const std::string_view scheme = url->scheme();
    if (scheme != "rtsp" && scheme != "http" && scheme != "https") return std::nullopt;
    // An rtsp host is an opaque host to the URL parser, so the written forms are compared.
    if (url->hostname() != device.hostname()) return std::nullopt;
    core::UrlRecord record = url->record();
    record.username.clear();
    record.password.clear();
    return core::Url(std::move(record)).href();
}

asio::awaitable<Outcome> run_camera(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                    core::CapabilityId capability, control_target::Onvif target,
                                    ActionRequest request) {
    if (request.id != "camera.open_stream") {
        co_return std::unexpected(unavailable("camera adapter is read-only"));
    }
    const std::string media_ns(kOnvifMediaNamespace);
    auto capabilities = map_camera_reply(
        *shared, capability,
        co_await onvif_soap_call(
            ctx, target.device, std::string(kOnvifDeviceNamespace), "GetCapabilities",
            "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>"));
    if (!capabilities) co_return std::unexpected(std::move(capabilities.error()));
    // The media service address comes from the capabilities reply, read against the device's own
    // URL.
    const std::optional<core::Url> media = onvif_media_xaddr(*capabilities, target.device);
    if (!media) co_return std::unexpected(unavailable("no media service"));
    auto profiles = map_camera_reply(
        *shared, capability,
        co_await onvif_soap_call(ctx, *media, media_ns, "GetProfiles", "<trt:GetProfiles/>"));
    if (!profiles) co_return std::unexpected(std::move(profiles.error()));
    // The first profile with a usable token is the one used for the stream request.
    const std::optional<std::string> token = first_profile_token(*profiles);
    if (!token) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::ProtocolError, "no media profile"});
    }
    auto stream = map_camera_reply(*shared, capability,
                                   co_await onvif_soap_call(ctx, *media, media_ns, "GetStreamUri",
                                                            onvif_stream_uri_body(*token)));
    if (!stream) co_return std::unexpected(std::move(stream.error()));
    // The address the camera reports is checked before it is returned to the caller.
    auto address = usable_stream(*stream, target.device);
    if (!address) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::ProtocolError, "no usable stream address"});
    }
    co_return std::move(*address);
}

}  // namespace

// Scans the attribute text of each "profiles" element for token=. The next character is taken as
// the quote, and the text up to the next matching quote is unescaped. For example token="p1" gives
// p1. An empty token, or one longer than 64 bytes, is skipped and the next profile tried.
std::optional<std::string> first_profile_token(std::string_view reply) {
    for (const XmlElement& profile : mini_xml_parse(reply, "profiles")) {
        const std::size_t at = profile.attributes.find("token=");
        if (at == std::string_view::npos) continue;
        const std::size_t open = at + 6;
        // A token= at the very end of the attribute text has no quote, so that profile is skipped.
        if (open >= profile.attributes.size()) continue;
        const char quote = profile.attributes[open];
        const std::size_t close = profile.attributes.find(quote, open + 1);
        if (close == std::string_view::npos) continue;
        std::string token = xml_unescape(profile.attributes.substr(open + 1, close - open - 1));
        if (!token.empty() && token.size() <= 64) return token;
    }
    return std::nullopt;
}

asio::awaitable<Outcome> run_control_action(std::shared_ptr<ControlShared> shared, FetchContext ctx,
                                            core::CapabilityId capability, ControlTarget target,
                                            ActionRequest request) {
    // Renderer and printer targets are tested first; any other target is taken as a camera.
    if (auto* renderer = std::get_if<control_target::UpnpAv>(&target)) {
        co_return co_await run_renderer(std::move(shared), std::move(ctx), capability,
                                        std::move(*renderer), std::move(request));
    }
    if (auto* printer = std::get_if<control_target::Ipp>(&target)) {
        co_return co_await run_printer(std::move(ctx), std::move(*printer), std::move(request));
    }
    co_return co_await run_camera(std::move(shared), std::move(ctx), capability,
                                  std::get<control_target::Onvif>(target), std::move(request));
}

}  // namespace karvo

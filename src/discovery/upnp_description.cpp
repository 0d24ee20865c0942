/*
 * Reads a UPnP device description with a small tag scanner, collecting the device fields and a
 * list of services. The scanner walks the body from one '<' to the next: entity-decoded text
 * gathers in a buffer and, while an element is open, is assigned at the next tag to the device or,
 * inside a service, to the service being built. A depth counter bounds nesting and tells when a
 * service element closes, at which point the service is kept if it has a type.
 * resolve_presentation_url is a separate helper for making the resulting presentation URL
 * absolute.
 */
#include "src/discovery/upnp_description.hpp"

#include <cstddef>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxDescriptionDepth = 16;

// Each search resumes after the inserted text, so a replacement is never rescanned: "&amp;amp;"
// becomes "&amp;" in one call.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The five entities in a fixed order, "&amp;" last, so "&amp;lt;" stays "&lt;".
std::string decode_entities(std::string_view raw) {
    std::string text(raw);
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");
    replace_all(text, "&amp;", "&");
    return text;
}

// Keeps the first value in document order, so a later element of the same name, such as one in a
// nested device, leaves it alone.
void set_first(std::optional<std::string>& field, const std::string& value) {
    if (!field) field = value;
}

void set_device_field(UpnpDescription& d, const std::string& name, const std::string& value) {
    if (name == "udn") {
        std::string_view udn = value;
        while (udn.starts_with("uuid:")) udn.remove_prefix(5);
        if (d.udn.empty() && !udn.empty()) d.udn = std::string(udn);
    } else if (name == "devicetype") {
        set_first(d.device_type, value);
    } else if (name == "friendlyname") {
        set_first(d.friendly_name, value);
    } else if (name == "manufacturer") {
        set_first(d.manufacturer, value);
    } else if (name == "modelname") {
        set_first(d.model_name, value);
    } else if (name == "modelnumber") {
        set_first(d.model_number, value);
    } else if (name == "modeldescription") {
        set_first(d.model_description, value);
    } else if (name == "manufacturerurl") {
        set_first(d.manufacturer_url, value);
    } else if (name == "serialnumber") {
        set_first(d.serial_number, value);
    } else if (name == "presentationurl") {
        set_first(d.presentation_url, value);
    }
}

// Unlike the device fields, a repeated element inside one service overwrites the earlier value.
void set_service_field(UpnpServiceEntry& s, const std::string& name, const std::string& value) {
    if (name == "servicetype") {
        s.service_type = value;
    } else if (name == "serviceid") {
        s.service_id = value;
    } else if (name == "controlurl") {
        s.control_url = value;
    } else if (name == "eventsuburl") {
        s.event_sub_url = value;
    } else if (name == "scpdurl") {
        s.scpd_url = value;
    }
}

}  // namespace

std::string upnp_local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return core::ascii_lowercase(core::trim_white_space(name));
}

std::expected<UpnpDescription, std::string> parse_upnp_description(std::string_view body) {
    const std::string lower = core::ascii_lowercase(body);
    // Checked on a lower-cased copy, so any letter case is refused; with document types and entity
    // declarations refused, no entity beyond the five predefined ones is ever expanded.
    if (lower.find("<!doctype") != std::string::npos ||
        lower.find("<!entity") != std::string::npos) {
        return std::unexpected("拒绝展开实体的设备描述");
    }
    UpnpDescription description;
    UpnpServiceEntry service;
    std::size_t depth = 0;
    std::size_t service_depth = 0;  // depth inside the open <service>, 0 outside one
    std::optional<std::string> current;
    std::string buffer;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const auto lt = body.find('<', pos);
        buffer += decode_entities(
            body.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos));
        if (lt == std::string_view::npos) break;
        // Text is assigned only while an element is open, under that element's name; empty text,
        // such as whitespace between tags, is dropped.
        if (current) {
            const std::string text(core::trim_white_space(buffer));
            if (!text.empty()) {
                if (service_depth) {
                    set_service_field(service, *current, text);
                } else {
                    set_device_field(description, *current, text);
                }
            }
            buffer.clear();
        }
        const auto gt = body.find('>', lt);
        if (gt == std::string_view::npos) return std::unexpected("标签没有结束");
        // For "<a:Name attr='x'/>" the tag here is "a:Name attr='x'/"; trailing slashes mark it
        // self-closing and are cut below.
        std::string_view tag = core::trim_white_space(body.substr(lt + 1, gt - lt - 1));
        pos = gt + 1;
        const bool self_closing = tag.ends_with('/');
        while (tag.ends_with('/')) tag.remove_suffix(1);
        // Comments, declarations and processing instructions are skipped without changing depth.
        if (tag.starts_with('!') || tag.starts_with('?')) continue;
        // Closing tags are matched by count, not by name; a closing tag with nothing open is
        // refused.
        if (tag.starts_with('/')) {
            if (depth == 0) return std::unexpected("标签嵌套不匹配");
            --depth;
            // Example: root, device and serviceList bring depth to 3, so a service tag sets
            // service_depth 4 and depth 4; its closing serviceType tag returns depth to 4, not
            // below it, while the closing service tag drops it to 3 and ends the service.
            if (service_depth != 0 && depth < service_depth) {
                if (!service.service_type.empty())
                    description.services.push_back(std::move(service));
                service = UpnpServiceEntry{};
                service_depth = 0;
            }
            current.reset();
            continue;
        }
        // An opening tag while 16 elements are open is refused, so nesting never exceeds 16.
        if (depth >= kMaxDescriptionDepth) return std::unexpected("设备描述嵌套过深");
        std::size_t word_end = 0;
        while (word_end < tag.size() && !core::ascii::is_space(tag[word_end])) {
            ++word_end;
        }
        const std::string name = upnp_local_name(tag.substr(0, word_end));
        // Only the outermost service sets service_depth; a self-closing one sets it without
        // raising depth, so the next closing tag ends it.
        if (name == "service" && !service_depth) service_depth = depth + 1;
        if (self_closing) {
            current.reset();
        } else {
            ++depth;
            current = name;
        }
    }
    // The UDN is the one field a description must carry.
    if (description.udn.empty()) return std::unexpected("设备描述没有 UDN");
    return description;
}

std::string resolve_presentation_url(std::string_view url, std::string_view location) {
    url = core::trim_white_space(url);
    if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
    const auto scheme_end = location.find("://");
    std::string_view origin = location;
    if (scheme_end != std::string_view::npos) {
        const auto slash = location.find('/', scheme_end + 3);
        if (slash != std::string_view::npos) origin = location.substr(0, slash);
    }
    std::string out(origin);
    if (!url.starts_with('/')) out += '/';
    out += url;
    return out;
}

}  // namespace karvo

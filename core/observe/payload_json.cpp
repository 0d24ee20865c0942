/*
 * Converts a list of attributes to and from a compact JSON array. Writing turns each attribute
 * into an object with one key, the attribute's name, whose value is an object of its fields,
 * written by BodyWriter in a fixed order. UserPin is the one kind written as its bare name
 * instead. Reading goes through json::read_tagged: a bare name is accepted only for kUserPinCode,
 * and a tagged object is passed with its code to read_body, which picks that kind's field table
 * and field readers. The codes in read_body's switch, kUserPinCode and the variant index must stay
 * in step, because writing tests the index and reading switches on the code.
 */
#include "core/observe/payload_json.hpp"

#include <array>

#include "core/json/values.hpp"
#include "core/json/writer.hpp"

namespace karvo::core {

namespace {

using json::CompactWriter;
using json::FieldRule;
using json::FieldSpec;
using json::Reader;
using json::RecordSpec;
using json::Status;

// Abbreviations for the field rules, so each field table in read_body can show a key next to its
// rule on one line.
constexpr auto R = FieldRule::Required;
constexpr auto O = FieldRule::Optional;
constexpr auto D = FieldRule::Defaulted;

// ---- writing ----

void opt_string(CompactWriter& w, std::string_view key, const std::optional<std::string>& v) {
    // The key is written even when the value is absent, with null as its value, so every optional
    // field still appears in its declared place.
    w.key(key);
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

// Writes the key and then a JSON array of the strings in list order; an empty list still gives the
// key with [].
void strings(CompactWriter& w, std::string_view key, const std::vector<std::string>& list) {
    w.key(key).begin_array();
    for (const auto& s : list) w.string(s);
    w.end_array();
}

// Same pattern as opt_string for unsigned numbers: an absent value becomes null rather than
// dropping the key.
void opt_uint(CompactWriter& w, std::string_view key, const std::optional<std::uint64_t>& v) {
    w.key(key);
    if (v) {
        w.uint(*v);
    } else {
        w.null();
    }
}

// Visitor for visit_attribute: each overload writes the fields of one attribute kind into the
// object that write_payload_json has already opened, in the order read_body's field tables list
// them. It holds only a reference to the writer, so it must not outlive it.
struct BodyWriter {
    CompactWriter& w;

    void operator()(const attr::Mac& a) const { w.key("addr").string(a.addr); }
    void operator()(const attr::Hostname& a) const {
        // The scope is written by its json_name, the same names enum_names collects for reading it
        // back.
        w.key("name").string(a.name).key("scope").string(json_name(a.scope));
    }
    void operator()(const attr::Address& a) const {
        // The address is written as text through ip_text; read_ip_field parses it back with
        // parse_ip_addr.
        w.key("ip").string(ip_text(a.ip)).key("scope").string(json_name(a.scope));
    }
    void operator()(const attr::DnsSd& a) const {
        w.key("instance").string(a.instance).key("service_type").string(a.service_type);
        w.key("host").string(a.host).key("port").uint(a.port);
        // An empty txt map is left out entirely; its Defaulted rule in read_body is what lets the
        // reader accept the missing key.
        if (!a.txt.empty()) {
            w.key("txt").begin_object();
            // Each TXT entry becomes one string member, in the map's sorted key order.
            for (const auto& [k, v] : a.txt) w.key(k).string(v);
            w.end_object();
        }
    }
    void operator()(const attr::WsDiscovery& a) const {
        w.key("endpoint").string(a.endpoint);
        // All three lists are written as arrays even when empty, since read_body marks them
        // Required.
        strings(w, "types", a.types);
        strings(w, "scopes", a.scopes);
        strings(w, "xaddrs", a.xaddrs);
        opt_uint(w, "metadata_version", a.metadata_version);
        opt_uint(w, "app_instance", a.app_instance);
        // received_on is an optional address: written through ip_text when set, and as null
        // otherwise.
        w.key("received_on");
        if (a.received_on) {
            w.string(ip_text(*a.received_on));
        } else {
            w.null();
        }
    }
    void operator()(const attr::Ssdp& a) const {
        // Only udn is optional here; usn, notification_type and location are always written as
        // strings.
        w.key("usn").string(a.usn);
        opt_string(w, "udn", a.udn);
        w.key("notification_type").string(a.notification_type);
        w.key("location").string(a.location);
    }
    void operator()(const attr::UpnpDevice& a) const {
        // udn is required; the nine fields after it are optional strings, written as null when
        // absent, in the order the UpnpDevice table in read_body expects.
        w.key("udn").string(a.udn);
        opt_string(w, "device_type", a.device_type);
        opt_string(w, "friendly_name", a.friendly_name);
        opt_string(w, "manufacturer", a.manufacturer);
        opt_string(w, "model_name", a.model_name);
        opt_string(w, "model_number", a.model_number);
        opt_string(w, "model_description", a.model_description);
        opt_string(w, "manufacturer_url", a.manufacturer_url);
        opt_string(w, "serial_number", a.serial_number);
        opt_string(w, "presentation_url", a.presentation_url);
    }
    void operator()(const attr::UpnpService& a) const {
        w.key("service_type").string(a.service_type);
        opt_string(w, "service_id", a.service_id);
        opt_string(w, "control_url", a.control_url);
        opt_string(w, "event_sub_url", a.event_sub_url);
        opt_string(w, "scpd_url", a.scpd_url);
    }
    void operator()(const attr::UserLabel& a) const { w.key("label").string(a.label); }
    void operator()(const attr::UserAlias& a) const { w.key("alias").string(a.alias); }
    // UserPin has no fields; write_payload_json writes it as a bare string and never opens an
    // object for it.
    void operator()(const attr::UserPin&) const {}
    void operator()(const attr::Entry& a) const {
        // Entry writes its five strings first, then port and path, the same order as texts and the
        // field table in read_body.
        w.key("pin").string(a.pin).key("name").string(a.name).key("kind").string(a.kind);
        w.key("scheme").string(a.scheme).key("host").string(a.host);
        // port is optional and written as null when absent, so it keeps its place between host and
        // path.
        w.key("port");
        if (a.port) {
            w.uint(*a.port);
        } else {
            w.null();
        }
        opt_string(w, "path", a.path);
    }
    void operator()(const attr::Extension& a) const {
        w.key("key").string(a.key).key("value").string(a.value);
    }
};

// ---- reading ----

template <class E, std::size_t N>
std::array<std::string_view, N> enum_names() {
    // Builds the name table for read_unit_variant by asking json_name for each value from 0 to
    // N-1. Position i therefore holds the name of the enumerator whose underlying value is i. N is
    // supplied by hand and must equal the enum's number of values.
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = json_name(static_cast<E>(i));
    return names;
}

Status read_hostname_source(Reader& r, HostnameSource& out) {
    // Built once, on the first call; the index that read_unit_variant reports is cast straight
    // back to the enum, which relies on the table order from enum_names.
    static const auto names = enum_names<HostnameSource, 3>();
    std::size_t i = 0;
    if (auto s = json::read_unit_variant(r, names, i); !s) return s;
    out = static_cast<HostnameSource>(i);
    return {};
}

Status read_address_scope(Reader& r, AddressScope& out) {
    // Same scheme as read_hostname_source, with a table of five names.
    static const auto names = enum_names<AddressScope, 5>();
    std::size_t i = 0;
    if (auto s = json::read_unit_variant(r, names, i); !s) return s;
    out = static_cast<AddressScope>(i);
    return {};
}

Status read_ip_field(Reader& r, IpAddr& out) {
    // Peeks without consuming, so the error can say what was expected: a token that is not a
    // string gives a type error naming an IP address, and no token at all gives an end-of-input
    // error.
    auto c = r.peek();
    if (c != '"') {
        if (!c)
            return std::unexpected(
                r.peek_error(json::ErrorCategory::Eof, "EOF while parsing a value"));
        return std::unexpected(r.invalid_type_here("IP address"));
    }
    std::string text;
    if (auto s = json::read_string(r, text); !s) return s;
    // A well-formed JSON string that is not valid IP syntax fails here with a custom error placed
    // at the reader's position; out is assigned only on success.
    auto ip = parse_ip_addr(text);
    if (!ip) return std::unexpected(r.place(json::custom_error("invalid IP address syntax")));
    out = *ip;
    return {};
}

// Adapters that fix the value reader, so each optional field reads either null or one value of the
// given type.
Status read_opt_string(Reader& r, std::optional<std::string>& out) {
    return json::read_optional(r, out, json::read_string);
}

Status read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
    return json::read_optional(r, out, json::read_u64);
}

// Reads a JSON object whose values are all strings into the TXT map.
Status read_txt(Reader& r, std::map<std::string, std::string>& out) {
    return json::read_map(r, out, json::read_string);
}

// Wraps read_record for one attribute kind: unknown keys are ignored, expecting names the variant
// in error messages, and field is called with the position in fields of each key that is found.
template <std::size_t N>
Status body(Reader& r, std::string_view expecting, const FieldSpec (&fields)[N],
            json::FnRef<Status(std::size_t, Reader&)> field) {
    const RecordSpec spec{expecting, fields, json::UnknownKeys::Ignore};
    return json::read_record(r, spec, field);
}

// Reads the body object for the attribute kind given by code. Each case fills a local attribute
// and moves it into out only when the whole record was read, so a failure leaves out unchanged.
// The index each lambda receives is the key's position in that case's table f.
Status read_body(Reader& r, std::size_t code, Attribute& out) {
    switch (code) {
        case 0: {
            static constexpr FieldSpec f[] = {{"addr", R}};
            attr::Mac a;
            auto s = body(r, "struct variant Attribute::Mac", f,
                          [&](std::size_t, Reader& rr) { return json::read_string(rr, a.addr); });
            if (s) out = std::move(a);
            return s;
        }
        case 1: {
            static constexpr FieldSpec f[] = {{"name", R}, {"scope", R}};
            attr::Hostname a;
            auto s =
                body(r, "struct variant Attribute::Hostname", f, [&](std::size_t i, Reader& rr) {
                    return i == 0 ? json::read_string(rr, a.name)
                                  : read_hostname_source(rr, a.scope);
                });
            if (s) out = std::move(a);
            return s;
        }
        case 2: {
            static constexpr FieldSpec f[] = {{"ip", R}, {"scope", R}};
            attr::Address a;
            auto s =
                body(r, "struct variant Attribute::Address", f, [&](std::size_t i, Reader& rr) {
                    return i == 0 ? read_ip_field(rr, a.ip) : read_address_scope(rr, a.scope);
                });
            if (s) out = std::move(a);
            return s;
        }
        case 3: {
            // Only txt is Defaulted; the other four fields are Required.
            static constexpr FieldSpec f[] = {
                {"instance", R}, {"service_type", R}, {"host", R}, {"port", R}, {"txt", D}};
            attr::DnsSd a;
            auto s = body(r, "struct variant Attribute::DnsSd", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              switch (i) {
                                  case 0:
                                      return json::read_string(rr, a.instance);
                                  case 1:
                                      return json::read_string(rr, a.service_type);
                                  case 2:
                                      return json::read_string(rr, a.host);
                                  case 3:
                                      // port is read as a 16-bit unsigned value.
                                      return json::read_u16(rr, a.port);
                                  default:
                                      // The default branch is index 4, txt.
                                      return read_txt(rr, a.txt);
                              }
                          });
            if (s) out = std::move(a);
            return s;
        }
        case 4: {
            // The first four fields are Required and the last three are Defaulted;
            // metadata_version and app_instance take null or a number, and received_on takes null
            // or an IP string.
            static constexpr FieldSpec f[] = {
                {"endpoint", R},         {"types", R},        {"scopes", R},     {"xaddrs", R},
                {"metadata_version", D}, {"app_instance", D}, {"received_on", D}};
            attr::WsDiscovery a;
            auto s = body(r, "struct variant Attribute::WsDiscovery", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              switch (i) {
                                  case 0:
                                      return json::read_string(rr, a.endpoint);
                                  case 1:
                                      return json::read_string_array(rr, a.types);
                                  case 2:
                                      return json::read_string_array(rr, a.scopes);
                                  case 3:
                                      return json::read_string_array(rr, a.xaddrs);
                                  case 4:
                                      return read_opt_u64(rr, a.metadata_version);
                                  case 5:
                                      return read_opt_u64(rr, a.app_instance);
                                  default:
                                      // Index 6, received_on: each non-null value must be a string
                                      // that parses as an IP address.
                                      return json::read_optional(rr, a.received_on, read_ip_field);
                              }
                          });
            if (s) out = std::move(a);
            return s;
        }
        case 5: {
            static constexpr FieldSpec f[] = {
                {"usn", R}, {"udn", O}, {"notification_type", R}, {"location", R}};
            attr::Ssdp a;
            auto s = body(r, "struct variant Attribute::Ssdp", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              switch (i) {
                                  case 0:
                                      return json::read_string(rr, a.usn);
                                  case 1:
                                      return read_opt_string(rr, a.udn);
                                  case 2:
                                      return json::read_string(rr, a.notification_type);
                                  default:
                                      // The default branch is index 3, location.
                                      return json::read_string(rr, a.location);
                              }
                          });
            if (s) out = std::move(a);
            return s;
        }
        case 6: {
            // udn is Required; the next five are Optional and the last four Defaulted, and all
            // nine after udn are read as optional strings.
            static constexpr FieldSpec f[] = {{"udn", R},
                                              {"device_type", O},
                                              {"friendly_name", O},
                                              {"manufacturer", O},
                                              {"model_name", O},
                                              {"model_number", O},
                                              {"model_description", D},
                                              {"manufacturer_url", D},
                                              {"serial_number", D},
                                              {"presentation_url", D}};
            attr::UpnpDevice a;
            // opts[k] is the member for field k+1 of f, in the same order: field 1 device_type is
            // opts[0] and field 9 presentation_url is opts[8]. Both lists must be edited together.
            std::optional<std::string>* const opts[] = {
                &a.device_type,      &a.friendly_name, &a.manufacturer,
                &a.model_name,       &a.model_number,  &a.model_description,
                &a.manufacturer_url, &a.serial_number, &a.presentation_url};
            auto s = body(r, "struct variant Attribute::UpnpDevice", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              if (i == 0) return json::read_string(rr, a.udn);
                              return read_opt_string(rr, *opts[i - 1]);
                          });
            if (s) out = std::move(a);
            return s;
        }
        case 7: {
            static constexpr FieldSpec f[] = {{"service_type", R},
                                              {"service_id", O},
                                              {"control_url", O},
                                              {"event_sub_url", O},
                                              {"scpd_url", O}};
            attr::UpnpService a;
            // Same mapping as UpnpDevice: field i of f, for i from 1 to 4, fills *opts[i - 1].
            std::optional<std::string>* const opts[] = {&a.service_id, &a.control_url,
                                                        &a.event_sub_url, &a.scpd_url};
            auto s = body(r, "struct variant Attribute::UpnpService", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              if (i == 0) return json::read_string(rr, a.service_type);
                              return read_opt_string(rr, *opts[i - 1]);
                          });
            if (s) out = std::move(a);
            return s;
        }
        case 8: {
            static constexpr FieldSpec f[] = {{"label", R}};
            attr::UserLabel a;
            auto s = body(r, "struct variant Attribute::UserLabel", f,
                          [&](std::size_t, Reader& rr) { return json::read_string(rr, a.label); });
            if (s) out = std::move(a);
            return s;
        }
        case 9: {
            static constexpr FieldSpec f[] = {{"alias", R}};
            attr::UserAlias a;
            auto s = body(r, "struct variant Attribute::UserAlias", f,
                          [&](std::size_t, Reader& rr) { return json::read_string(rr, a.alias); });
            if (s) out = std::move(a);
            return s;
        }
        case 10: {
            // A tagged UserPin must carry null as its body; any other value fails, and out is left
            // unchanged.
            auto s = json::read_null(r);
            if (s) out = attr::UserPin{};
            return s;
        }
        case 11: {
            static constexpr FieldSpec f[] = {{"pin", R},  {"name", R}, {"kind", R}, {"scheme", R},
                                              {"host", R}, {"port", O}, {"path", O}};
            attr::Entry a;
            // texts[i] is the member for field i of f, covering the five Required string fields
            // from 0 to 4.
            std::string* const texts[] = {&a.pin, &a.name, &a.kind, &a.scheme, &a.host};
            auto s = body(r, "struct variant Attribute::Entry", f,
                          [&](std::size_t i, Reader& rr) -> Status {
                              if (i < 5) return json::read_string(rr, *texts[i]);
                              // Field 5, port, is an optional 16-bit value; the only field left,
                              // 6, is the optional path.
                              if (i == 5) return json::read_optional(rr, a.port, json::read_u16);
                              return read_opt_string(rr, a.path);
                          });
            if (s) out = std::move(a);
            return s;
        }
        // Every code not matched above reads as an Extension with two Required strings.
        default: {
            static constexpr FieldSpec f[] = {{"key", R}, {"value", R}};
            attr::Extension a;
            auto s =
                body(r, "struct variant Attribute::Extension", f, [&](std::size_t i, Reader& rr) {
                    // Index 0 fills key, and index 1 fills value.
                    return json::read_string(rr, i == 0 ? a.key : a.value);
                });
            if (s) out = std::move(a);
            return s;
        }
    }
}

// The code of UserPin in read_body's switch. write_payload_json compares it with the variant index
// and read_attribute compares it with the tag code, so all three must agree.
constexpr std::size_t kUserPinCode = 10;

}  // namespace

// Writes one array element per attribute, in span order, and an empty span gives []. Each
// attribute other than UserPin becomes an outer object holding the name and an inner object of
// fields; both are closed together after BodyWriter has run.
std::string write_payload_json(std::span<const Attribute> payload) {
    CompactWriter w;
    w.begin_array();
    for (const auto& a : payload) {
        if (a.index() == kUserPinCode) {
            w.string(attribute_name(a));
            continue;
        }
        w.begin_object().key(attribute_name(a)).begin_object();
        visit_attribute(BodyWriter{w}, a);
        w.end_object().end_object();
    }
    w.end_array();
    return std::move(w).text();
}

Status read_attribute(Reader& r, Attribute& out) {
    // The first callback handles a bare name, a unit variant. Only UserPin may appear that way;
    // any other name fails with a type error. The second callback handles the tagged object form
    // and reads the body by its code.
    return json::read_tagged(
        r, kAttributeNames,
        [&](std::size_t code) -> Status {
            if (code == kUserPinCode) {
                out = attr::UserPin{};
                return {};
            }
            return std::unexpected(json::invalid_type("unit variant", "struct variant"));
        },
        [&](std::size_t code, Reader& rr) { return read_body(rr, code, out); });
}

// Parses text as one JSON document holding an array of attributes. On any error only the error's
// text is returned, and the partly filled vector is dropped.
std::expected<std::vector<Attribute>, std::string> read_payload_json(std::string_view text) {
    std::vector<Attribute> payload;
    auto s = json::read_document(
        text, [&](Reader& r) { return json::read_array(r, payload, read_attribute); });
    if (!s) return std::unexpected(s.error().text());
    // An attribute takes the room of the largest kind; the slots the array grew into beyond
    // its length would stay with the world for as long as the observation lives.
    payload.shrink_to_fit();
    return payload;
}

}  // namespace karvo::core

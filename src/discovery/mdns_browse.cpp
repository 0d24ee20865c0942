/*
 * Runs the mDNS source on its own thread. mdns_worker creates the browser, starts the fixed
 * browses and the meta browse, then repeatedly polls and runs mdns_pass. mdns_pass routes each
 * receiver's events to mdns_handle_event. Meta-browse answers are queued in state.pending and
 * browsed only after the pass. Resolved instances become attribute lists kept in instance_table,
 * with instance_order giving their first-seen order. Each change sends a withdrawal of the old
 * list and an observation of the new one.
 */
#include "src/discovery/mdns_browse.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/text/txt_keys.hpp"
#include "src/discovery/address_scope.hpp"
#include "src/discovery/mdns_browser.hpp"
#include "src/discovery/observation_send.hpp"

namespace karvo {

// Browsed first and in this order; the meta type follows them.
const std::vector<std::string> kMdnsBrowseTypes = {
    "_http._tcp.local.",    "_https._tcp.local.",      "_smb._tcp.local.",
    "_ssh._tcp.local.",     "_sftp-ssh._tcp.local.",   "_rfb._tcp.local.",
    "_ftp._tcp.local.",     "_afpovertcp._tcp.local.", "_nfs._tcp.local.",
    "_rdp._tcp.local.",     "_webdav._tcp.local.",     "_webdavs._tcp.local.",
    "_airplay._tcp.local.", "_raop._tcp.local.",       "_daap._tcp.local.",
    "_hue._tcp.local.",     "_qdiscover._tcp.local.",  "_device-info._tcp.local.",
};

namespace {

// TXT keys dropped after normalization, along with whatever core::is_sensitive_key flags.
constexpr std::array<std::string_view, 11> kTxtBlocklist = {
    "gid", "igl", "psi", "sid", "seed", "pgid", "gcgl", "pgcgl", "token", "nonce", "session"};
constexpr std::size_t kMaxTxtEntries = 48;
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxValueBytes = 255;

// A character below U+0020 or from U+007F to U+009F (the latter two bytes in UTF-8).
bool has_control(std::string_view text) {
    // Works byte by byte. A 0xC2 as the last byte is not flagged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::string_view strip_dots(std::string_view text) {
    return core::strip_trailing_dots(text);
}

}  // namespace

std::map<std::string, std::string> mdns_txt(const std::vector<TxtProperty>& properties) {
    std::map<std::string, std::string> txt;
    for (const auto& [raw_key, raw_value] : properties) {
        // The key is made valid UTF-8, trimmed and lowercased before any check, so " Token" meets
        // the blocklist as "token".
        const std::string key =
            core::ascii_lowercase(core::trim_white_space(core::to_valid_utf8(raw_key)));
        if (key.empty() || key.size() > kMaxKeyBytes || has_control(key) ||
            key.find('=') != std::string::npos) {
            continue;
        }
        if (std::ranges::find(kTxtBlocklist, key) != kTxtBlocklist.end()) continue;
        if (core::is_sensitive_key(key)) continue;
        // A key-only property is kept with an empty value.
        const std::string value = raw_value.value_or(std::string{});
        // Unlike the key, a bad value is not repaired; the entry is dropped.
        if (!core::is_valid_utf8(value) || value.size() > kMaxValueBytes || has_control(value)) {
            continue;
        }
        // The first property under a normalized key wins; later duplicates are skipped.
        if (txt.contains(key)) continue;
        // The break comes after the duplicate test, so at 48 entries every remaining property is
        // ignored.
        if (txt.size() >= kMaxTxtEntries) break;
        txt.emplace(key, value);
    }
    return txt;
}

std::string mdns_instance_name(std::string_view full_name, std::string_view browse_type) {
    std::string_view name = strip_dots(full_name);
    const std::string_view type = strip_dots(browse_type);
    while (!type.empty() && name.ends_with(type)) name.remove_suffix(type.size());
    name = strip_dots(name);
    std::string out;
    for (char c : name) {
        if (c != '\\') out += c;
    }
    return core::to_valid_utf8(out);
}

std::optional<std::string> mdns_meta_type(std::string_view found_name) {
    std::string_view name = core::trim_white_space(found_name);
    while (name.starts_with('.')) name.remove_prefix(1);
    name = strip_dots(name);
    if (name.empty() || name.find("_services._dns-sd") != std::string_view::npos)
        return std::nullopt;
    std::string type(name);
    // For example, "_ipp._tcp" becomes "_ipp._tcp.local". That contains "._tcp.", so
    // "_ipp._tcp.local." is returned.
    if (!type.ends_with(".local")) type += ".local";
    if (!type.starts_with('_') ||
        (type.find("._tcp.") == std::string::npos && type.find("._udp.") == std::string::npos)) {
        return std::nullopt;
    }
    return type + ".";
}

std::vector<core::Attribute> mdns_attributes(const MdnsResolved& resolved,
                                             std::string_view browse_type) {
    std::vector<core::Attribute> attributes;
    const std::string host = core::to_valid_utf8(strip_dots(resolved.host));
    if (!host.empty()) attributes.push_back(core::attr::Hostname{host, core::HostnameSource::Mdns});
    for (const core::IpAddr& address : resolved.addresses) {
        attributes.push_back(core::attr::Address{address, discovery_address_scope(address)});
    }
    // Device-info instances give only the host name and addresses, with no DnsSd attribute.
    if (browse_type == "_device-info._tcp.local.") return attributes;
    std::string_view type = browse_type;
    while (type.ends_with(".local.")) type.remove_suffix(7);
    core::attr::DnsSd dns_sd;
    dns_sd.service_type = core::to_valid_utf8(type);
    dns_sd.instance = mdns_instance_name(resolved.full_name, browse_type);
    dns_sd.host = host;
    dns_sd.port = resolved.port;
    dns_sd.txt = mdns_txt(resolved.txt);
    attributes.push_back(std::move(dns_sd));
    return attributes;
}

void mdns_observation(const ChannelSender<WorldMessage>& sink,
                      const std::vector<core::Attribute>& attributes, bool withdraw) {
    // A withdrawal passes 0 in the optional argument; a fresh observation passes nothing.
    send_discovery_observation(sink, "mdns", attributes,
                               withdraw ? std::optional<std::uint64_t>(0) : std::nullopt);
}

void mdns_browse_type(MdnsEventSource& browser, MdnsBrowseState& state,
                      const std::string& service_type) {
    // The type is recorded before the browse is tried, so a failure is never retried and still
    // counts toward the 128 cap.
    if (state.browsed.contains(service_type)) return;
    // A LAN that names endless types must not make us browse them all.
    if (state.browsed.size() >= MdnsBrowseState::kMaxBrowsedTypes) return;
    state.browsed.insert(service_type);
    auto receiver = browser.browse(service_type);
    if (!receiver) {
        const std::string line = "mDNS browse " + service_type + ": " + receiver.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return;
    }
    // The receiver is stored with its type so mdns_pass can tell mdns_handle_event which browse an
    // event came from.
    state.browse_list.emplace_back(service_type, *receiver);
}

void mdns_handle_event(MdnsBrowseState& state, const std::string& browse_type,
                       const MdnsEvent& event, const ChannelSender<WorldMessage>& sink) {
    // Meta answers only queue types. mdns_pass browses them once its own loop is done.
    if (browse_type == kMdnsMetaType) {
        if (const auto* found = std::get_if<mdns_event::Found>(&event)) {
            if (auto type = mdns_meta_type(found->full_name))
                state.pending.push_back(std::move(*type));
        }
        return;
    }
    if (const auto* resolved = std::get_if<mdns_event::Resolved>(&event)) {
        const std::string& name = resolved->instance.full_name;
        std::vector<core::Attribute> attributes = mdns_attributes(resolved->instance, browse_type);
        if (auto it = state.instance_table.find(name); it != state.instance_table.end()) {
            // When the facts changed, the old list is withdrawn before the new one is sent. An
            // unchanged re-resolve is simply sent again.
            if (it->second != attributes) mdns_observation(sink, it->second, true);
            it->second = attributes;
        } else {
            // Eviction follows first-seen order; updating an instance does not move it in
            // instance_order.
            if (state.instance_table.size() >= MdnsBrowseState::kMaxInstances) {
                // The oldest instance leaves the table; its facts leave the world with it.
                const std::string oldest = std::move(state.instance_order.front());
                state.instance_order.pop_front();
                if (auto old = state.instance_table.find(oldest);
                    old != state.instance_table.end()) {
                    mdns_observation(sink, old->second, true);
                    state.instance_table.erase(old);
                }
            }
            state.instance_table.emplace(name, attributes);
            state.instance_order.push_back(name);
        }
        mdns_observation(sink, attributes, false);
    } else if (const auto* removed = std::get_if<mdns_event::Removed>(&event)) {
        const auto it = state.instance_table.find(removed->full_name);
        if (it == state.instance_table.end()) return;
        mdns_observation(sink, it->second, true);
        state.instance_table.erase(it);
        std::erase(state.instance_order, removed->full_name);
    }
}

void mdns_start_browsing(MdnsEventSource& browser, MdnsBrowseState& state) {
    for (const std::string& type : kMdnsBrowseTypes) mdns_browse_type(browser, state, type);
    mdns_browse_type(browser, state, std::string(kMdnsMetaType));
}

void mdns_pass(MdnsEventSource& browser, MdnsBrowseState& state,
               const ChannelSender<WorldMessage>& sink) {
    for (std::size_t i = 0; i < state.browse_list.size(); ++i) {
        const auto [type, receiver] = state.browse_list[i];
        while (auto event = browser.take_event(receiver)) {
            mdns_handle_event(state, type, *event, sink);
        }
    }
    // Moved out and cleared first, so types queued while these browses run wait for the next pass.
    std::vector<std::string> pending = std::move(state.pending);
    state.pending.clear();
    for (const std::string& type : pending) mdns_browse_type(browser, state, type);
}

void mdns_worker(ChannelSender<WorldMessage> sink, const std::atomic<bool>& stop) {
    auto browser = MdnsBrowser::create(5353);
    if (!browser) {
        const std::string line = "mDNS unavailable: " + browser.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return;
    }
    MdnsBrowseState state;
    mdns_start_browsing(**browser, state);
    // Stop is checked once per cycle, so the thread ends after at most one poll, one pass and one
    // 200 ms sleep.
    while (!stop.load()) {
        (*browser)->poll();
        mdns_pass(**browser, state, sink);
        // sleep_for resumes after a signal for the time left.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace karvo

/*
 * Turns SSDP datagrams into observations and decides when a device description is fetched.
 * ssdp_handle_message keys each announcement by its USN and NT, keeps the last attribute list sent
 * for that key, and admits new ones only through the two PeerCaps of SsdpAnnouncements, one per
 * device and one per USN-NT pair. SsdpFetchBook, shared under its mutex, lets a LOCATION start a
 * fetch only when fewer than kMaxConcurrent run and its renewal time has come; each try_start that
 * returns true needs a matching finished call.
 */
#include "src/discovery/ssdp_handle.hpp"

#include <algorithm>

#include "core/text/ascii.hpp"
#include "src/discovery/address_scope.hpp"
#include "src/discovery/observation_send.hpp"
#include "src/discovery/ssdp_message.hpp"

namespace karvo {

bool SsdpFetchBook::try_start(const std::string& location, Clock::time_point now) {
    std::scoped_lock lock(mutex_);
    if (active_ >= kMaxConcurrent) return false;  // not marked: a later message tries again
    if (auto it = renew_at_.find(location); it != renew_at_.end()) {
        // Empty means fetched once and not yet given a renewal time by finished with a lifetime,
        // so no second fetch starts.
        if (!it->second || now < *it->second) return false;
        it->second.reset();  // once per renewal
    } else {
        // The location first seen earliest leaves first, keeping the book at kMaxLocations.
        if (renew_at_.size() >= kMaxLocations) {
            renew_at_.erase(order_.front());
            order_.pop_front();
        }
        renew_at_.emplace(location, std::nullopt);
        order_.push_back(location);
    }
    ++active_;
    return true;
}

void SsdpFetchBook::finished(const std::string& location, std::optional<std::uint64_t> lifetime,
                             Clock::time_point now) {
    std::scoped_lock lock(mutex_);
    if (active_ > 0) --active_;
    if (!lifetime) return;
    if (auto it = renew_at_.find(location); it != renew_at_.end()) {
        // Renewal comes at half the lifetime: 1800 s gives now + 900 s.
        it->second = now + std::chrono::seconds(*lifetime / 2);
    }
}

void ssdp_observation(const ChannelSender<WorldMessage>& sink, std::vector<core::Attribute> list,
                      std::uint64_t lifetime) {
    const bool ssdp = std::ranges::any_of(
        list, [](const core::Attribute& a) { return core::holds_attribute<core::attr::Ssdp>(a); });
    // The source is "ssdp" when the list holds an Ssdp attribute, else "upnp".
    send_discovery_observation(sink, ssdp ? "ssdp" : "upnp", std::move(list), lifetime);
}

namespace {

std::optional<std::string> header(const SsdpMessage& m, const std::string& name) {
    const auto it = m.headers.find(name);
    if (it == m.headers.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void ssdp_handle_message(std::string_view datagram, const core::IpAddr& sender,
                         const ChannelSender<WorldMessage>& sink, SsdpAnnouncements& announcements,
                         SsdpFetchBook& book, const StartDescriptionFetch& start_fetch,
                         SsdpFetchBook::Clock::time_point now) {
    const auto message = parse_ssdp_message(datagram);
    if (!message) return;
    const auto usn = header(*message, "usn");
    if (!usn) return;
    const std::string nt =
        header(*message, "nt").value_or(header(*message, "st").value_or("upnp:rootdevice"));
    const std::string nts = core::ascii_lowercase(header(*message, "nts").value_or(""));
    const auto key = std::pair{*usn, nt};
    // The device: its UDN, shared by the USNs of its services; else the USN itself.
    const std::optional<std::string> udn = ssdp_udn(*usn);
    const std::string device = udn.value_or(*usn);
    if (nts == "ssdp:byebye") {
        // The place stays taken until it expires: a goodbye ends one USN, and the device's
        // other USNs may still be in the world.
        if (const auto it = announcements.lists.find(key); it != announcements.lists.end()) {
            // A zero lifetime ends the last list sent for this key; the key itself stays in lists.
            ssdp_observation(sink, it->second, 0);
        }
        return;
    }
    // Only NOTIFY messages are filtered by NTS; other kinds pass whatever NTS they carry.
    if (message->kind == SsdpMessage::Kind::Notify && nts != "ssdp:alive" && nts != "ssdp:update") {
        return;
    }
    const auto location = header(*message, "location");
    if (!location || !(location->starts_with("http://") || location->starts_with("https://"))) {
        return;
    }
    const std::uint64_t lifetime = ssdp_max_age(header(*message, "cache-control"));
    const auto until = PeerCap::hold_until(now, lifetime);
    // Both caps must admit: the device's own place and the place of this USN and NT, joined by a
    // line feed.
    if (!announcements.peers.admit(sender, device, until, now) ||
        !announcements.pairs.admit(sender, *usn + '\n' + nt, until, now)) {
        return;
    }
    std::vector<core::Attribute> list;
    list.push_back(core::attr::Ssdp{*usn, udn, nt, *location});
    if (const auto address = ssdp_location_address(*location)) {
        list.push_back(core::attr::Address{*address, discovery_address_scope(*address)});
    }
    if (const auto it = announcements.lists.find(key); it != announcements.lists.end()) {
        // A changed list (a new LOCATION) ends the old one at once: otherwise each LOCATION a
        // sender makes up for the same pair would stay in the world for its whole max-age.
        if (it->second != list) ssdp_observation(sink, it->second, 0);
    } else {
        // Eviction goes by first sight of the key, since a repeated key keeps its place in order.
        if (announcements.lists.size() >= SsdpAnnouncements::kMaxEntries) {
            announcements.lists.erase(announcements.order.front());
            announcements.order.pop_front();
        }
        announcements.order.push_back(key);
    }
    announcements.lists.insert_or_assign(key, list);
    ssdp_observation(sink, std::move(list), lifetime);
    // start_fetch is called only when the book grants it, with the announcement's max-age.
    if (book.try_start(*location, now)) start_fetch(*location, lifetime);
}

}  // namespace karvo

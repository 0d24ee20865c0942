/*
 * Keeps mDNS answers in maps keyed by lower-cased names: pointers per browsed type, SRV and TXT
 * per instance, and addresses per host, each stamped with its receive time and TTL. ingest takes
 * records in dependency order (pointers, then SRV and TXT of known instances, then addresses of
 * known SRV targets), and expire drops lapsed ones. Both end in settle, which compares each
 * browse's instances with what it has announced and queues Found, Resolved or Removed events.
 * due_questions works out which PTR, SRV, TXT and A questions are needed and spaces repeats with a
 * doubling backoff kept in pending_.
 */
#include "src/discovery/mdns_cache.hpp"

#include <algorithm>
#include <set>

#include "core/text/ascii.hpp"

namespace karvo {
namespace {

using Clock = MdnsCache::Clock;

constexpr std::string_view kMetaType = "_services._dns-sd._udp.local.";
constexpr auto kFirstInterval = std::chrono::seconds(1);
constexpr auto kBrowseCap = std::chrono::seconds(3600);
constexpr auto kResolveCap = std::chrono::seconds(60);
constexpr auto kRefreshSpacing = std::chrono::seconds(5);

// Every map is keyed by this form, so "Printer._ipp._tcp.local." and "printer._ipp._tcp.local."
// share one entry.
std::string key_of(std::string_view name) {
    return core::ascii_lowercase(name);
}

template <class Map>
void erase_expired(Map& map, Clock::time_point now) {
    // Works on any map whose values carry a `timed` member; a record with TTL 10 received at t is
    // gone from t+10s on.
    std::erase_if(map, [&](const auto& item) { return item.second.timed.expires() <= now; });
}

}  // namespace

std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings) {
    std::vector<TxtProperty> properties;
    for (const std::string& s : strings) {
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c", "key=" gives an
        // empty value, and "flag" gives no value at all.
        const auto eq = s.find('=');
        if (eq == std::string::npos) {
            properties.emplace_back(s, std::nullopt);
        } else {
            properties.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        }
    }
    return properties;
}

// A second call with the same type in any letter case returns the first index, and the stored
// spelling stays the first caller's; indices stay valid because browses_ only grows.
std::size_t MdnsCache::browse(const std::string& service_type) {
    const std::string key = key_of(service_type);
    if (const auto it = browse_index_.find(key); it != browse_index_.end()) return it->second;
    browses_.push_back(Browse{service_type, {}, {}});
    browse_index_.emplace(key, browses_.size() - 1);
    return browses_.size() - 1;
}

std::size_t MdnsCache::instance_count() const {
    std::size_t n = 0;
    for (const auto& [type, instances] : ptr_) n += instances.size();
    return n;
}

void MdnsCache::ingest(const DnsMessage& message, const core::IpAddr& sender,
                       Clock::time_point now) {
    // Queries seen on the multicast group are ignored; only responses feed the cache.
    if (!message.response) return;
    // Pointers first: the records of an instance count only once its pointer is known.
    for (const DnsRecord& record : message.records) {
        const auto* ptr = std::get_if<dns::Ptr>(&record.data);
        if (!ptr) continue;
        const std::string type = key_of(record.name);
        // Pointers for types nobody browses are not stored at all.
        if (!browse_index_.contains(type)) continue;
        auto& instances = ptr_[type];
        const std::string key = key_of(ptr->target);
        const auto until = PeerCap::hold_until(now, record.ttl);
        if (auto it = instances.find(key); it != instances.end()) {
            // A goodbye frees the sender's PeerCap slot and drops the instance; its SRV and TXT
            // stay until they expire.
            if (record.ttl == 0) {
                peers_.release(it->second.peer, key);
                instances.erase(it);
            } else {
                // A repeat restamps the timing, but the instance stays charged to the peer whose
                // pointer first brought it, not to this sender.
                it->second.timed = {now, record.ttl};
                peers_.admit(it->second.peer, key, until, now);
            }
        } else if (record.ttl != 0 && instance_count() < kMaxInstances &&
                   peers_.admit(sender, key, until, now)) {
            instances.emplace(key, Instance{ptr->target, {now, record.ttl}, sender});
        }
    }
    // Searches every type's map, so an instance browsed under any type accepts its SRV and TXT.
    const auto is_instance = [&](const std::string& key) {
        return std::ranges::any_of(ptr_, [&](const auto& t) { return t.second.contains(key); });
    };
    // Runs after the pointer pass so SRV and TXT arriving in the same message as their pointer are
    // kept.
    for (const DnsRecord& record : message.records) {
        const std::string key = key_of(record.name);
        if (const auto* srv = std::get_if<dns::Srv>(&record.data)) {
            if (!is_instance(key)) continue;
            if (record.ttl == 0) {
                srv_.erase(key);
            } else {
                srv_.insert_or_assign(key, SrvEntry{*srv, {now, record.ttl}});
            }
        } else if (const auto* txt = std::get_if<dns::Txt>(&record.data)) {
            if (!is_instance(key)) continue;
            if (record.ttl == 0) {
                txt_.erase(key);
            } else {
                txt_.insert_or_assign(key, TxtEntry{*txt, {now, record.ttl}});
            }
        }
    }
    // Runs after the SRV pass, so addresses count as wanted when any stored SRV, including one
    // from this message, names their host.
    for (const DnsRecord& record : message.records) {
        std::optional<core::IpAddr> address;
        if (const auto* a = std::get_if<dns::A>(&record.data))
            address = core::IpAddr::v4(a->address);
        if (const auto* a = std::get_if<dns::Aaaa>(&record.data))
            address = core::IpAddr::v6(a->address);
        if (!address) continue;
        const std::string host = key_of(record.name);
        const bool wanted = std::ranges::any_of(
            srv_, [&](const auto& s) { return key_of(s.second.srv.target) == host; });
        if (!wanted) continue;
        if (record.ttl == 0) {
            // A goodbye removes just that address; a host set left empty is cleared by the next
            // expire.
            if (auto it = addresses_.find(host); it != addresses_.end()) it->second.erase(*address);
            continue;
        }
        // A new host is refused once kMaxHosts are held, while known hosts still update.
        if (!addresses_.contains(host) && addresses_.size() >= kMaxHosts) continue;
        auto& set = addresses_[host];
        // An address already held is always refreshed; with 16 held, a 17th new one is ignored.
        if (set.contains(*address) || set.size() < kMaxAddressesPerHost) {
            set.insert_or_assign(*address, Timed{now, record.ttl});
        }
    }
    settle();
}

// Removes lapsed instances, SRV, TXT and addresses, then hosts whose sets are empty, and settles
// so the removals become events.
void MdnsCache::expire(Clock::time_point now) {
    for (auto& [type, instances] : ptr_) erase_expired(instances, now);
    erase_expired(srv_, now);
    erase_expired(txt_, now);
    for (auto& [host, set] : addresses_) {
        std::erase_if(set, [&](const auto& item) { return item.second.expires() <= now; });
    }
    std::erase_if(addresses_, [](const auto& item) { return item.second.empty(); });
    settle();
}

// An instance resolves only once it has an SRV; addresses and TXT are optional, so a resolution
// may carry neither.
std::optional<MdnsResolved> MdnsCache::resolution(const std::string& key,
                                                  const Instance& instance) const {
    const auto srv = srv_.find(key);
    if (srv == srv_.end()) return std::nullopt;
    MdnsResolved resolved;
    resolved.full_name = instance.full_name;
    resolved.host = srv->second.srv.target;
    resolved.port = srv->second.srv.port;
    if (const auto it = addresses_.find(key_of(resolved.host)); it != addresses_.end()) {
        for (const auto& [address, timed] : it->second) resolved.addresses.push_back(address);
    }
    if (const auto it = txt_.find(key); it != txt_.end()) {
        resolved.txt = txt_properties(it->second.txt.strings);
    }
    return resolved;
}

void MdnsCache::settle() {
    // For the meta type each new instance name gives one Found and nothing else; for other types a
    // Resolved is queued whenever the resolution differs from the last one announced, so a new
    // address or TXT change gives another Resolved.
    for (Browse& browse : browses_) {
        const std::string type = key_of(browse.service_type);
        const auto found = ptr_.find(type);
        // An empty map stands in when the type has no pointers yet, so earlier announcements are
        // still swept out below.
        static const std::map<std::string, Instance> kNone;
        const auto& instances = found == ptr_.end() ? kNone : found->second;
        const bool meta = type == kMetaType;
        for (const auto& [key, instance] : instances) {
            // Instances without an SRV get a placeholder holding no resolution, which marks them
            // seen without any event.
            auto [it, inserted] = browse.announced.try_emplace(key, std::nullopt);
            if (meta) {
                if (inserted) {
                    browse.events.push_back(
                        mdns_event::Found{browse.service_type, instance.full_name});
                }
                continue;
            }
            auto now_resolved = resolution(key, instance);
            if (now_resolved && it->second != now_resolved) {
                browse.events.push_back(mdns_event::Resolved{*now_resolved});
                it->second = std::move(now_resolved);
            }
        }
        for (auto it = browse.announced.begin(); it != browse.announced.end();) {
            if (instances.contains(it->first)) {
                ++it;
                continue;
            }
            // Removed goes out only for names that reached a Resolved; meta entries and
            // never-resolved ones vanish silently.
            if (!meta && it->second) {
                browse.events.push_back(
                    mdns_event::Removed{browse.service_type, it->second->full_name});
            }
            it = browse.announced.erase(it);
        }
    }
}

// Rebuilds the full set of wanted questions each call; a name keeps the spelling first wanted, and
// refresh flags for the same question are merged.
std::vector<std::pair<std::string, DnsType>> MdnsCache::due_questions(Clock::time_point now) {
    struct Want {
        std::string name;
        Clock::duration cap;
        bool refresh = false;
    };
    std::map<std::pair<std::string, DnsType>, Want> wanted;
    const auto want = [&](const std::string& name, DnsType type, Clock::duration cap,
                          bool refresh) {
        auto [it, inserted] = wanted.try_emplace({key_of(name), type}, Want{name, cap, refresh});
        if (!inserted) it->second.refresh = it->second.refresh || refresh;
    };
    for (const Browse& browse : browses_) {
        // A PTR question is flagged for refresh once any instance of the type passes 80% of its
        // TTL; with TTL 120 received at t, that is t+96s.
        bool refresh = false;
        if (const auto it = ptr_.find(key_of(browse.service_type)); it != ptr_.end()) {
            refresh = std::ranges::any_of(
                it->second, [&](const auto& i) { return i.second.timed.needs_refresh(now); });
        }
        want(browse.service_type, DnsType::Ptr, kBrowseCap, refresh);
    }
    for (const auto& [type, instances] : ptr_) {
        for (const auto& [key, instance] : instances) {
            const auto srv = srv_.find(key);
            // SRV and TXT are asked when missing or past 80% of their TTL, each on its own.
            if (srv == srv_.end() || srv->second.timed.needs_refresh(now)) {
                want(instance.full_name, DnsType::Srv, kResolveCap, false);
            }
            const auto txt = txt_.find(key);
            if (txt == txt_.end() || txt->second.timed.needs_refresh(now)) {
                want(instance.full_name, DnsType::Txt, kResolveCap, false);
            }
            // Without an SRV there is no host to ask addresses for; only A is asked, though AAAA
            // answers are still stored when they come.
            if (srv == srv_.end()) continue;
            const auto addresses = addresses_.find(key_of(srv->second.srv.target));
            const bool stale = addresses == addresses_.end() ||
                               std::ranges::any_of(addresses->second, [&](const auto& a) {
                                   return a.second.needs_refresh(now);
                               });
            if (stale) want(srv->second.srv.target, DnsType::A, kResolveCap, false);
        }
    }
    // Questions no longer wanted lose their backoff, so if wanted again they start over at one
    // second.
    std::erase_if(pending_, [&](const auto& item) { return !wanted.contains(item.first); });
    std::vector<std::pair<std::string, DnsType>> due;
    for (const auto& [key, w] : wanted) {
        // A new entry has `next` set to now, so it is asked on this very call.
        auto [it, inserted] = pending_.try_emplace(key, Pending{w.name, now, kFirstInterval, {}});
        Pending& p = it->second;
        // Only PTR questions carry a refresh flag, which skips the backoff for a known question at
        // most every 5 seconds.
        const bool forced = w.refresh && !inserted && now - p.last_asked >= kRefreshSpacing;
        if (now < p.next && !forced) continue;
        due.emplace_back(p.name, key.second);
        p.last_asked = now;
        p.next = now + p.interval;
        // Asks come at 0, 1, 3, 7, 15 s and so on as the interval doubles, up to 3600 s for PTR
        // and 60 s for resolution questions.
        p.interval = std::min<Clock::duration>(p.interval * 2, w.cap);
    }
    return due;
}

std::optional<MdnsEvent> MdnsCache::take_event(std::size_t receiver) {
    // An out-of-range receiver gives nothing rather than failing; events come out in the order
    // queued.
    if (receiver >= browses_.size() || browses_[receiver].events.empty()) return std::nullopt;
    MdnsEvent event = std::move(browses_[receiver].events.front());
    browses_[receiver].events.pop_front();
    return event;
}

}  // namespace karvo

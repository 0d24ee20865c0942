#pragma once

// The mDNS source: browses the fixed DNS-SD types and every type the meta query reveals, and
// reports each resolved instance with its host name, addresses and filtered TXT entries.

#include <atomic>
#include <cstddef>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/observe/attribute.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/mdns_cache.hpp"

namespace karvo {

extern const std::vector<std::string> kMdnsBrowseTypes;  // the 18 fixed types
inline constexpr std::string_view kMdnsMetaType = "_services._dns-sd._udp.local.";

// What the source asks of an mDNS/DNS-SD browser.
class MdnsEventSource {
  public:
    virtual ~MdnsEventSource() = default;
    virtual std::expected<std::size_t, std::string> browse(const std::string& service_type) = 0;
    virtual std::optional<MdnsEvent> take_event(std::size_t receiver) = 0;
};

struct MdnsBrowseState {
    static constexpr std::size_t kMaxBrowsedTypes = 128;
    static constexpr std::size_t kMaxInstances = 4096;

    std::set<std::string> browsed;
    std::vector<std::pair<std::string, std::size_t>> browse_list;
    std::map<std::string, std::vector<core::Attribute>> instance_table;
    std::deque<std::string> instance_order;  // full names, oldest first
    std::vector<std::string> pending;
};

// The filtered TXT map of one instance.
std::map<std::string, std::string> mdns_txt(const std::vector<TxtProperty>& properties);

// "My\ NAS._http._tcp.local." under "_http._tcp.local." gives "My NAS".
std::string mdns_instance_name(std::string_view full_name, std::string_view browse_type);

// The browse type a meta-query answer names ("_ipp._tcp" gives "_ipp._tcp.local."), if any.
std::optional<std::string> mdns_meta_type(std::string_view found_name);

std::vector<core::Attribute> mdns_attributes(const MdnsResolved& resolved,
                                             std::string_view browse_type);

void mdns_observation(const ChannelSender<WorldMessage>& sink,
                      const std::vector<core::Attribute>& attributes, bool withdraw);

// Starts at most one browse per type; a failed browse is printed and never tried again.
void mdns_browse_type(MdnsEventSource& browser, MdnsBrowseState& state,
                      const std::string& service_type);

void mdns_handle_event(MdnsBrowseState& state, const std::string& browse_type,
                       const MdnsEvent& event, const ChannelSender<WorldMessage>& sink);

// The first browses: the fixed types, then the meta query.
void mdns_start_browsing(MdnsEventSource& browser, MdnsBrowseState& state);

// One pass: drains every receiver in list order, then browses the types found meanwhile.
void mdns_pass(MdnsEventSource& browser, MdnsBrowseState& state,
               const ChannelSender<WorldMessage>& sink);

// The body of the mDNS thread: creates the browser on port 5353 ("mDNS unavailable: {}" and the
// end of the thread when that fails), then polls it every 200 ms until `stop` is set.
void mdns_worker(ChannelSender<WorldMessage> sink, const std::atomic<bool>& stop);

}  // namespace karvo

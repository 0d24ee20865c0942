/*
 * Owns one nonblocking IPv4 UDP socket on the mDNS port and keeps it joined to the group on each
 * local IPv4 address, checking for new addresses every 30 s. poll joins any new interfaces, drains
 * every waiting datagram into cache_, expires stale entries, then multicasts the questions cache_
 * reports as due. browse only validates the name and registers it with cache_; take_event passes
 * events out of cache_.
 */
#include "src/discovery/mdns_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "src/platform/local_addresses.hpp"

namespace karvo {
namespace {

constexpr const char* kGroup = "224.0.0.251";
constexpr std::uint16_t kMdnsPort = 5353;
constexpr auto kJoinEvery = std::chrono::seconds(30);
// Each packet stays well under a typical MTU.
constexpr std::size_t kQuestionsPerPacket = 20;

std::string errno_text() {
    return std::strerror(errno);
}

}  // namespace

std::expected<std::unique_ptr<MdnsBrowser>, std::string> MdnsBrowser::create(std::uint16_t port) {
    // Nonblocking, so the receive loop in poll ends once the queue is empty.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(errno_text());
    // From here the browser owns fd, so each early return closes it through the destructor.
    std::unique_ptr<MdnsBrowser> browser(new MdnsBrowser(fd));
    const int on = 1;
    // Address and port reuse let other mDNS users on the host bind 5353 too.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        return std::unexpected(errno_text());
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        return std::unexpected(errno_text());
    }
    // Hop limit 255 on outgoing multicast; a failure here is ignored.
    const int ttl = 255;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    browser->join_groups(std::chrono::steady_clock::now());
    return browser;
}

MdnsBrowser::~MdnsBrowser() {
    ::close(fd_);
}

std::expected<std::size_t, std::string> MdnsBrowser::browse(const std::string& service_type) {
    // The query is built only to check that the name encodes, and is then discarded.
    if (!build_dns_query({{service_type, DnsType::Ptr}})) {
        return std::unexpected("not a DNS name");
    }
    return cache_.browse(service_type);
}

std::optional<MdnsEvent> MdnsBrowser::take_event(std::size_t receiver) {
    return cache_.take_event(receiver);
}

void MdnsBrowser::join_groups(std::chrono::steady_clock::time_point now) {
    // Joins are attempted at most once per kJoinEvery.
    if (now < next_join_) return;
    next_join_ = now + kJoinEvery;
    for (const auto& address : local_ipv4_addrs()) {
        if (joined_.contains(address)) continue;
        ip_mreq request{};
        ::inet_pton(AF_INET, kGroup, &request.imr_multiaddr);
        request.imr_interface.s_addr = htonl(address.to_uint());
        // A failed join (an interface without multicast) is tried again later.
        if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0 ||
            errno == EADDRINUSE) {
            joined_.insert(address);
        }
    }
}

void MdnsBrowser::send_questions(const std::vector<std::pair<std::string, DnsType>>& questions) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kMdnsPort);
    ::inet_pton(AF_INET, kGroup, &group.sin_addr);
    // Questions go out in chunks of 20; 45 questions make packets of 20, 20 and 5.
    for (std::size_t start = 0; start < questions.size(); start += kQuestionsPerPacket) {
        const auto end = std::min(questions.size(), start + kQuestionsPerPacket);
        const auto packet = build_dns_query({questions.begin() + static_cast<std::ptrdiff_t>(start),
                                             questions.begin() + static_cast<std::ptrdiff_t>(end)});
        // A chunk containing a name that does not encode is skipped; the other chunks are still
        // sent.
        if (!packet) continue;
        // One copy per interface, so every attached network hears it.
        for (const auto& address : joined_) {
            in_addr out{};
            out.s_addr = htonl(address.to_uint());
            ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
            ::sendto(fd_, packet->data(), packet->size(), 0,
                     reinterpret_cast<const sockaddr*>(&group), sizeof group);
        }
    }
}

void MdnsBrowser::poll() {
    const auto now = std::chrono::steady_clock::now();
    join_groups(now);
    // Datagrams longer than 9000 bytes are cut short by recvfrom and then usually fail to parse.
    std::array<std::uint8_t, 9000> buffer{};
    for (;;) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        // Any error, including an empty queue, ends the drain.
        if (n < 0) break;
        auto message = parse_dns_message(std::span(buffer.data(), static_cast<std::size_t>(n)));
        core::Ipv4Bytes peer{};
        // Copied as stored, so the first octet of the address comes first.
        std::memcpy(peer.data(), &from.sin_addr.s_addr, peer.size());  // network order
        // Datagrams that fail to parse are dropped.
        if (message) cache_.ingest(*message, core::IpAddr::v4(peer), now);
    }
    // Expiry runs before due_questions, so the questions reflect the entries just dropped.
    cache_.expire(now);
    send_questions(cache_.due_questions(now));
}

}  // namespace karvo

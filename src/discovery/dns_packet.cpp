/*
 * Reads one DNS datagram into its questions and records, and writes queries. Reader makes
 * bounds-checked big-endian reads and decompresses names over the whole datagram.
 * parse_dns_message walks the header, then the questions, then the answer, authority and
 * additional records in one loop, and hands each record's payload to read_data. build_dns_query
 * encodes names through dns_name_labels, which undoes the escaping that dns_presentation_name
 * applies to decoded labels. Any failure returns an error string and no partial message.
 */
#include "src/discovery/dns_packet.hpp"

#include <cstddef>

namespace karvo {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxLabelBytes = 63;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Fails without touching `out` when fewer than two bytes remain at `at`.
    bool u16(std::size_t at, std::uint16_t& out) const {
        if (at + 2 > bytes_.size()) return false;
        out = static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
        return true;
    }
    // The high half is read first, so bytes 00 00 0E 10 give 3600.
    bool u32(std::size_t at, std::uint32_t& out) const {
        std::uint16_t high = 0, low = 0;
        if (!u16(at, high) || !u16(at + 2, low)) return false;
        out = static_cast<std::uint32_t>(high) << 16 | low;
        return true;
    }

    // The name at `at`; `next` is where the data after it starts. Pointers may only go back,
    // so every chain ends.
    std::expected<std::string, std::string> name(std::size_t at, std::size_t& next) const {
        std::vector<std::string> labels;
        std::size_t total = 0;
        std::size_t pos = at;
        bool jumped = false;
        // Before any jump, limit equals pos, so a pointer must go backwards. After a jump, limit
        // is the last target, so each later pointer must land before the previous one. Offsets
        // therefore strictly fall, and the loop ends.
        std::size_t limit = at;  // a pointer must point before the place it is read
        for (;;) {
            if (pos >= bytes_.size()) return std::unexpected("truncated name");
            const std::uint8_t length = bytes_[pos];
            // Top bits 11 mark a pointer, with a 14-bit offset built from the low six bits and the
            // next byte. For example, C0 0C points to offset 12, just past the header.
            if ((length & 0xC0) == 0xC0) {
                if (pos + 1 >= bytes_.size()) return std::unexpected("truncated name");
                const std::size_t target =
                    static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[pos + 1];
                // Only the first pointer sets `next`, because the record's data resumes right
                // after those two bytes, not after the labels it leads to.
                if (!jumped) next = pos + 2;
                if (target >= limit || target >= pos) return std::unexpected("bad name pointer");
                jumped = true;
                limit = target;
                pos = target;
                continue;
            }
            // Prefixes 01 and 10 are neither a length nor a pointer.
            if ((length & 0xC0) != 0) return std::unexpected("bad label");
            if (length == 0) {
                if (!jumped) next = pos + 1;
                break;
            }
            if (pos + 1 + length > bytes_.size()) return std::unexpected("truncated name");
            // Each label counts its length byte too, so "local" adds 6; the closing zero byte is
            // not counted.
            total += length + 1u;
            if (total > kMaxNameBytes) return std::unexpected("name too long");
            labels.emplace_back(reinterpret_cast<const char*>(bytes_.data() + pos + 1), length);
            pos += 1 + length;
            if (!jumped) limit = pos;
        }
        return dns_presentation_name(labels);
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::span<const std::uint8_t> bytes_;
};

std::expected<DnsData, std::string> read_data(const Reader& reader, std::uint16_t type,
                                              std::size_t at, std::size_t length) {
    // parse_dns_message has already checked that at + length lies inside the datagram, as subspan
    // requires.
    const auto bytes = reader.bytes().subspan(at, length);
    switch (type) {
        case static_cast<std::uint16_t>(DnsType::Ptr): {
            std::size_t next = 0;
            // A name may point anywhere earlier in the datagram, so it is read through the whole
            // reader. The end it reaches is then checked against the record's length.
            auto target = reader.name(at, next);
            if (!target) return std::unexpected(target.error());
            if (next > at + length) return std::unexpected("record overruns its data");
            return dns::Ptr{std::move(*target)};
        }
        case static_cast<std::uint16_t>(DnsType::Srv): {
            dns::Srv srv;
            // Six fixed bytes plus at least the single zero byte of a root target.
            if (length < 7 || !reader.u16(at, srv.priority) || !reader.u16(at + 2, srv.weight) ||
                !reader.u16(at + 4, srv.port)) {
                return std::unexpected("short SRV record");
            }
            std::size_t next = 0;
            auto target = reader.name(at + 6, next);
            if (!target) return std::unexpected(target.error());
            if (next > at + length) return std::unexpected("record overruns its data");
            srv.target = std::move(*target);
            return srv;
        }
        case static_cast<std::uint16_t>(DnsType::Txt): {
            dns::Txt txt;
            std::size_t i = 0;
            // Each string is length-prefixed. Empty strings are dropped, and empty data gives an
            // empty list.
            while (i < bytes.size()) {
                const std::size_t n = bytes[i];
                if (i + 1 + n > bytes.size()) return std::unexpected("short TXT string");
                if (n > 0)
                    txt.strings.emplace_back(reinterpret_cast<const char*>(bytes.data() + i + 1),
                                             n);
                i += 1 + n;
            }
            return txt;
        }
        case static_cast<std::uint16_t>(DnsType::A): {
            if (length != 4) return std::unexpected("bad A record");
            dns::A a;
            for (std::size_t i = 0; i < 4; ++i) a.address[i] = bytes[i];
            return a;
        }
        case static_cast<std::uint16_t>(DnsType::Aaaa): {
            if (length != 16) return std::unexpected("bad AAAA record");
            dns::Aaaa a;
            for (std::size_t i = 0; i < 16; ++i) a.address[i] = bytes[i];
            return a;
        }
        default:
            // For any other type, only the type is kept and its data is skipped.
            return dns::Other{type};
    }
}

}  // namespace

std::string dns_presentation_name(const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) {
        for (char c : label) {
            if (c == '.' || c == ' ' || c == '\\') out += '\\';
            out += c;
        }
        out += '.';
    }
    return out.empty() ? "." : out;
}

std::optional<std::vector<std::string>> dns_name_labels(std::string_view name) {
    std::vector<std::string> labels;
    std::string label;
    std::size_t total = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // A backslash takes the next character literally. A backslash at the very end is kept as
        // an ordinary character.
        if (c == '\\' && i + 1 < name.size()) {
            label += name[++i];
        } else if (c == '.') {
            // An empty label, as in "a..b" or ".a", refuses the name. A single trailing dot only
            // closes the last label.
            if (label.empty() || label.size() > kMaxLabelBytes) return std::nullopt;
            total += label.size() + 1;
            labels.push_back(std::move(label));
            label.clear();
        } else {
            label += c;
        }
    }
    // A name without a trailing dot still yields its last label.
    if (!label.empty()) {
        if (label.size() > kMaxLabelBytes) return std::nullopt;
        total += label.size() + 1;
        labels.push_back(std::move(label));
    }
    // "" and "." both give nothing. "_http._tcp.local." totals 6 + 5 + 6 = 17.
    if (labels.empty() || total > kMaxNameBytes) return std::nullopt;
    return labels;
}

std::expected<DnsMessage, std::string> parse_dns_message(std::span<const std::uint8_t> bytes) {
    const Reader reader(bytes);
    std::uint16_t flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
    if (bytes.size() < kHeaderSize || !reader.u16(2, flags) || !reader.u16(4, qd) ||
        !reader.u16(6, an) || !reader.u16(8, ns) || !reader.u16(10, ar)) {
        return std::unexpected("short header");
    }
    DnsMessage message;
    // The QR bit; queries and responses are otherwise parsed alike.
    message.response = (flags & 0x8000) != 0;
    std::size_t pos = kHeaderSize;
    // Only name and type are kept; the class is read but dropped.
    for (std::uint16_t i = 0; i < qd; ++i) {
        std::size_t next = 0;
        auto name = reader.name(pos, next);
        if (!name) return std::unexpected(name.error());
        std::uint16_t type = 0, klass = 0;
        if (!reader.u16(next, type) || !reader.u16(next + 2, klass)) {
            return std::unexpected("truncated question");
        }
        message.questions.emplace_back(std::move(*name), type);
        pos = next + 4;
    }
    // The three sections are parsed as one run, counted in size_t.
    const std::size_t count = std::size_t{an} + ns + ar;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t next = 0;
        auto name = reader.name(pos, next);
        if (!name) return std::unexpected(name.error());
        std::uint16_t type = 0, klass = 0, length = 0;
        std::uint32_t ttl = 0;
        if (!reader.u16(next, type) || !reader.u16(next + 2, klass) || !reader.u32(next + 4, ttl) ||
            !reader.u16(next + 8, length)) {
            return std::unexpected("truncated record");
        }
        // Data follows type (2), class (2), TTL (4) and length (2): ten bytes after the name.
        const std::size_t data_at = next + 10;
        if (data_at + length > bytes.size()) return std::unexpected("truncated record data");
        auto data = read_data(reader, type, data_at, length);
        if (!data) return std::unexpected(data.error());
        message.records.push_back(DnsRecord{std::move(*name), ttl, std::move(*data)});
        // The next record starts after the declared length, even where a name inside the record
        // ended earlier.
        pos = data_at + length;
    }
    return message;
}

std::optional<std::vector<std::uint8_t>> build_dns_query(
    const std::vector<std::pair<std::string, DnsType>>& questions) {
    // The header is all zero (id 0, no flags) except the question count in bytes 4 and 5.
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    out[4] = static_cast<std::uint8_t>(questions.size() >> 8);
    out[5] = static_cast<std::uint8_t>(questions.size() & 0xFF);
    for (const auto& [name, type] : questions) {
        const auto labels = dns_name_labels(name);
        // One name that does not encode drops the whole query.
        if (!labels) return std::nullopt;
        for (const std::string& label : *labels) {
            // dns_name_labels caps labels at 63 bytes, so the length byte never has its pointer
            // bits set.
            out.push_back(static_cast<std::uint8_t>(label.size()));
            out.insert(out.end(), label.begin(), label.end());
        }
        out.push_back(0);
        const auto t = static_cast<std::uint16_t>(type);
        out.push_back(static_cast<std::uint8_t>(t >> 8));
        out.push_back(static_cast<std::uint8_t>(t & 0xFF));
        // Class IN, that is 1, written big-endian.
        out.push_back(0);
        out.push_back(1);  // class IN
    }
    return out;
}

}  // namespace karvo

/*
 * Builds raw DNS response packets byte by byte for the parser and cache tests, through chained
 * calls that append to one buffer. A record is written in three steps: record, then its data, then
 * end_record, which patches the length that record reserved. Answers are counted as records start.
 * The count goes into the header only when bytes() makes its copy, so the writer can keep growing
 * afterwards.
 */
#pragma once

// Builds mDNS responses for the tests, without compression unless asked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::testing {

class DnsWriter {
  public:
    // Starts with a zeroed 12-byte header. The third byte set here is what makes parsed packets
    // report themselves as responses.
    DnsWriter() : bytes_(12, 0) { bytes_[2] = 0x84; }

    // A name of plain labels ("a.b.local."), no escapes.
    DnsWriter& name(std::string_view dotted) {
        // Each label becomes a length byte followed by its characters. A name with or without a
        // trailing dot gives the same bytes, and an empty name writes only the terminating zero.
        std::size_t start = 0;
        while (start < dotted.size()) {
            auto end = dotted.find('.', start);
            if (end == std::string_view::npos) end = dotted.size();
            const auto label = dotted.substr(start, end - start);
            bytes_.push_back(static_cast<std::uint8_t>(label.size()));
            bytes_.insert(bytes_.end(), label.begin(), label.end());
            start = end + 1;
        }
        bytes_.push_back(0);
        return *this;
    }
    DnsWriter& raw(std::vector<std::uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    DnsWriter& u16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        return *this;
    }
    DnsWriter& u32(std::uint32_t v) {
        // The high 16 bits go first, so the whole value is big-endian.
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(v & 0xFFFF);
    }

    // A record head: owner, type, class IN, ttl; the data length is filled by end_record.
    DnsWriter& record(std::string_view owner, std::uint16_t type, std::uint32_t ttl) {
        // The count rises as soon as a record starts, so a record left without end_record still
        // counts as an answer.
        ++answers_;
        name(owner).u16(type).u16(1).u32(ttl);
        // Only the latest length position is kept, so each record must be closed before the next
        // one starts.
        length_at_ = bytes_.size();
        return u16(0);
    }
    DnsWriter& end_record() {
        // The length covers everything after the two reserved bytes. For example, an A record with
        // four octets gets a length of 4.
        const auto length = bytes_.size() - length_at_ - 2;
        bytes_[length_at_] = static_cast<std::uint8_t>(length >> 8);
        bytes_[length_at_ + 1] = static_cast<std::uint8_t>(length & 0xFF);
        return *this;
    }
    DnsWriter& ptr(std::string_view owner, std::string_view target, std::uint32_t ttl = 4500) {
        return record(owner, 12, ttl).name(target).end_record();
    }
    DnsWriter& srv(std::string_view owner, std::uint16_t port, std::string_view target,
                   std::uint32_t ttl = 120) {
        // Priority and weight are written as zero ahead of the port.
        return record(owner, 33, ttl).u16(0).u16(0).u16(port).name(target).end_record();
    }
    DnsWriter& txt(std::string_view owner, const std::vector<std::string>& strings,
                   std::uint32_t ttl = 4500) {
        record(owner, 16, ttl);
        for (const auto& s : strings) {
            // Each TXT string gets a single length byte before its characters.
            bytes_.push_back(static_cast<std::uint8_t>(s.size()));
            bytes_.insert(bytes_.end(), s.begin(), s.end());
        }
        return end_record();
    }
    DnsWriter& a(std::string_view owner, std::vector<std::uint8_t> octets,
                 std::uint32_t ttl = 120) {
        return record(owner, 1, ttl).raw(std::move(octets)).end_record();
    }

    std::vector<std::uint8_t> bytes() const {
        auto out = bytes_;
        // The count is written into a copy, which leaves bytes_ unchanged for further records.
        out[6] = static_cast<std::uint8_t>(answers_ >> 8);
        out[7] = static_cast<std::uint8_t>(answers_ & 0xFF);
        return out;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t length_at_ = 0;
    std::uint16_t answers_ = 0;
};

}  // namespace karvo::testing

/*
 * Holds the neighbour rows and two position indexes, built at construction, which the lookups
 * binary-search. Returned pointers point into the rows this object owns.
 */
#include "core/facts/neighbor_rows.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace karvo::core {

NeighborRows::NeighborRows(std::vector<NeighborEntry> rows) : rows_(std::move(rows)) {
    index();
}

NeighborRows::NeighborRows(std::initializer_list<NeighborEntry> rows) : rows_(rows) {
    index();
}

void NeighborRows::index() {
    by_mac_.resize(rows_.size());
    // Positions 0..n-1, copied before either sort so that both indexes start from row order.
    std::iota(by_mac_.begin(), by_mac_.end(), std::uint32_t{0});
    by_ip_ = by_mac_;
    // Stable: equal keys keep row order.
    std::stable_sort(by_mac_.begin(), by_mac_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rows_[a].mac < rows_[b].mac; });
    std::stable_sort(by_ip_.begin(), by_ip_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rows_[a].ip < rows_[b].ip; });
}

std::vector<const NeighborEntry*> NeighborRows::of_macs(std::span<const std::string> macs,
                                                        IpAddr::Family family) const {
    std::vector<std::uint32_t> found;
    for (const std::string& mac : macs) {
        auto it = std::lower_bound(
            by_mac_.begin(), by_mac_.end(), mac,
            [&](std::uint32_t row, const std::string& m) { return rows_[row].mac < m; });
        // Walks the run of rows with this exact MAC, keeping those of the requested family.
        for (; it != by_mac_.end() && rows_[*it].mac == mac; ++it) {
            if (rows_[*it].ip.family() == family) found.push_back(*it);
        }
    }
    // A MAC named twice finds its rows twice.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<const NeighborEntry*> out;
    out.reserve(found.size());
    for (std::uint32_t row : found) out.push_back(&rows_[row]);
    return out;
}

bool NeighborRows::other_mac_at(const IpAddr& ip, std::span<const std::string> macs) const {
    auto it =
        std::lower_bound(by_ip_.begin(), by_ip_.end(), ip,
                         [&](std::uint32_t row, const IpAddr& a) { return rows_[row].ip < a; });
    for (; it != by_ip_.end() && rows_[*it].ip == ip; ++it) {
        // Exact string comparison: a row whose MAC differs only in letter case from one in macs
        // counts as another device.
        if (std::find(macs.begin(), macs.end(), rows_[*it].mac) == macs.end()) return true;
    }
    return false;
}

}  // namespace karvo::core

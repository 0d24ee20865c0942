#pragma once

#include <algorithm>
#include <vector>

namespace karvo::core {

// Neighbour rows: seen time descending (newest first), then address ascending (every IPv4
// address before every IPv6 one).
template <class Row>
bool neighbor_row_before(const Row& a, const Row& b) {
    if (a.seen != b.seen) return a.seen > b.seen;
    return a.ip < b.ip;
}
template <class Row>
void sort_neighbor_rows(std::vector<const Row*>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row* a, const Row* b) { return neighbor_row_before(*a, *b); });
}

}  // namespace karvo::core

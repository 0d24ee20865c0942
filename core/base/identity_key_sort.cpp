/*
 * Sorts identity keys by their own ordering, keeping equal keys in input order, then erases
 * adjacent duplicates in place.
 */
#include "core/base/identity_key_sort.hpp"

#include <algorithm>

namespace karvo::core {

void sort_identity_keys(std::vector<IdentityKey>& keys) {
    std::stable_sort(keys.begin(), keys.end());
}

void dedup_identity_keys(std::vector<IdentityKey>& keys) {
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace karvo::core

#pragma once

#include <vector>

#include "core/base/identity_key.hpp"

namespace karvo::core {

// Stable, in place: class code first, then the value byte by byte (a prefix first).
void sort_identity_keys(std::vector<IdentityKey>& keys);

// On a sorted list: drops every key equal to the one before it, keeping the first of each run.
void dedup_identity_keys(std::vector<IdentityKey>& keys);

}  // namespace karvo::core

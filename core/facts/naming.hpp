#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/facts/observed_facts.hpp"
#include "core/text/sort_texts.hpp"

namespace karvo::core {

// Appends the key unless one with the same class and value is already there. An empty value
// is never a key: it would join unrelated devices.
void add_identity_key(std::vector<IdentityKey>& keys, KeyClass key_class, std::string value);

// A host name's hint (first one wins; trimmed, trailing dots removed, case and ".local" kept)
// and its Hostname key. UUID-shaped names are random per boot and give neither.
void add_hostname_fact(ObservedFacts& facts, std::string_view hostname);

// The highest-priority hint present: label, friendly name, service name, host name.
std::optional<NameHint> best_name_hint(const ObservedFacts& facts);

// A name for a new entity when no hint names it: site, MAC, UDN, host name, "Device".
std::string default_entity_name(const ObservedFacts& facts);

// Whether `name` is nothing but the facts' host name, with or without the mDNS suffix and in
// any ASCII letter case.
bool is_hostname_hint(std::string_view name, const ObservedFacts& facts);

}  // namespace karvo::core

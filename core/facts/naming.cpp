/*
 * Builds and reads the name-related parts of ObservedFacts: identity keys without repeats, the
 * host name hint and key, the strongest name hint, a fallback entity name, and a check whether a
 * name merely repeats the host name. The host name comparison uses one reduction that drops
 * trailing dots and mDNS suffixes.
 */
#include "core/facts/naming.hpp"

#include <algorithm>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/text/names.hpp"
#include "core/text/sort_texts.hpp"
#include "core/text/uuid_text.hpp"

namespace karvo::core {
namespace {

std::string_view reduce_host_name(std::string_view text) {
    text = strip_trailing_dots(text);
    while (text.ends_with(".local")) text.remove_suffix(6);
    return text;
}

char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void add_identity_key(std::vector<IdentityKey>& keys, KeyClass key_class, std::string value) {
    if (value.empty()) return;
    // A linear scan on class and value together: the same value under another class is still
    // added.
    const bool present = std::any_of(keys.begin(), keys.end(), [&](const IdentityKey& k) {
        return k.key_class == key_class && k.value == value;
    });
    if (!present) keys.push_back(IdentityKey{key_class, std::move(value)});
}

void add_hostname_fact(ObservedFacts& facts, std::string_view hostname) {
    if (is_uuid_text(hostname)) return;
    // Only the first host name sets the hint, but every non-UUID one adds its key.
    if (!facts.hostname_hint) {
        facts.hostname_hint = std::string(strip_trailing_dots(trim_white_space(hostname)));
    }
    add_identity_key(facts.keys, KeyClass::Hostname, normalize_hostname(hostname));
}

std::optional<NameHint> best_name_hint(const ObservedFacts& facts) {
    if (facts.label_hint) return NameHint{4, *facts.label_hint};
    if (facts.friendly_name_hint) return NameHint{3, *facts.friendly_name_hint};
    if (facts.service_name_hint) return NameHint{2, *facts.service_name_hint};
    if (facts.hostname_hint) return NameHint{1, *facts.hostname_hint};
    return std::nullopt;
}

std::string default_entity_name(const ObservedFacts& facts) {
    // Each fallback returns at its first match, so the first Mac key in key order wins over any
    // UDN.
    if (facts.site_host) return *facts.site_host;
    for (const auto& k : facts.keys) {
        if (k.key_class == KeyClass::Mac) return "Device " + k.value;
    }
    for (const auto& k : facts.keys) {
        if (k.key_class != KeyClass::Udn) continue;
        std::string hex;
        for (char c : k.value) {
            // Collects up to eight hex digits, skipping other characters and keeping case:
            // "0A1B-2C3D-4E" gives "Device 0A1B2C3D".
            if (hex.size() == 8) break;
            if (is_ascii_hex_digit(c)) hex.push_back(c);
        }
        return "Device " + hex;
    }
    if (facts.hostname_hint) return *facts.hostname_hint;
    return "Device";
}

bool is_hostname_hint(std::string_view name, const ObservedFacts& facts) {
    if (!facts.hostname_hint) return false;
    const std::string_view hint = reduce_host_name(*facts.hostname_hint);
    // A hint that reduces to nothing, such as ".local", matches no name, not even an empty one.
    if (hint.empty()) return false;
    const std::string_view reduced = reduce_host_name(name);
    return std::ranges::equal(hint, reduced,
                              [](char a, char b) { return fold_ascii(a) == fold_ascii(b); });
}

}  // namespace karvo::core

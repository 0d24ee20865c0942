/*
 * Reads a request's policy word. read_word matches it against kWords and gives its index, and
 * policy_from_word maps that word to the policy.
 */
#include "core/codecs/policy_word.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo::core {

json::Status read_policy_word(json::Reader& r, ServicePolicy& out) {
    static constexpr std::array<std::string_view, 3> kWords = {"allow", "ask", "deny"};
    std::size_t index = 0;
    if (auto s = json::read_word(r, kWords, "enum ServicePolicy", index); !s) return s;
    // The dereference holds because each entry of kWords is a word that policy_from_word accepts.
    out = *policy_from_word(kWords[index]);
    return {};
}

}  // namespace karvo::core

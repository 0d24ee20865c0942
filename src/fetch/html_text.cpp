/*
 * Text helpers for scraped HTML: an entity decoder with a fixed table, a filter that drops control
 * characters up to a character limit, and a white-space splitter. The two UTF-8 walkers step one
 * code point at a time with ICU's U8_NEXT, which moves the index past the sequence and gives a
 * negative value for an ill-formed one.
 */
#include "src/fetch/html_text.hpp"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "core/base/unicode.hpp"

namespace karvo {
namespace {

struct Entity {
    std::string_view name;
    std::string_view text;
};

// Tried in this order against the text at each '&'; the first whose whole name matches wins.
constexpr std::array<Entity, 6> kEntities{{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&nbsp;", " "},
}};

// Appended in place of each ill-formed sequence, which counts as one kept character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string decode_html_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            bool decoded = false;
            for (const Entity& e : kEntities) {
                // A match moves past the whole entity, so its output is never read again:
                // "&amp;lt;" becomes "&lt;", not "<".
                if (text.substr(i, e.name.size()) == e.name) {
                    out += e.text;
                    i += e.name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string clean_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t kept = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && kept < max_chars) {
        const std::size_t start = i;
        std::int32_t c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            out += kReplacement;
        } else if (c < 32 || (c >= 127 && c <= 159)) {
            continue;
        } else {
            out.append(text.substr(start, i - start));
        }
        ++kept;
    }
    return out;
}

std::vector<std::string> split_whitespace_vec(std::string_view text) {
    std::vector<std::string> words;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (i < n) {
        const std::size_t start = i;
        std::int32_t c = 0;
        U8_NEXT(s, i, n, c);
        // Ill-formed sequences count as word characters and stay inside words; each word is a byte
        // slice of the input.
        const bool space = c >= 0 && core::is_white_space(static_cast<char32_t>(c));
        if (space) {
            if (in_word) words.emplace_back(text.substr(word_start, start - word_start));
            in_word = false;
        } else if (!in_word) {
            word_start = start;
            in_word = true;
        }
    }
    if (in_word) words.emplace_back(text.substr(word_start));
    return words;
}

}  // namespace karvo

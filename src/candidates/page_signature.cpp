#include "src/candidates/page_signature.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "core/base/unicode.hpp"
#include "core/url/url.hpp"
#include "src/candidates/siphash.hpp"

namespace karvo {
namespace {

bool is_word_char(std::int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool is_hex_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::vector<std::string> resolved_icons(const FetchResponse& page) {
    std::vector<std::string> icons;
    for (const IconLink& link : page.icon_links) {
        if (link.rel == "manifest") continue;
        auto url = core::parse_url(link.href, &page.final_url);
        if (url) icons.push_back(url->href());
    }
    std::ranges::sort(icons);
    icons.erase(std::unique(icons.begin(), icons.end()), icons.end());
    return icons;
}

}  // namespace

bool keep_token(std::string_view word) {
    if (word.empty()) return false;
    const bool all_digits = std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits && word.size() > 5) return false;
    if (word.size() > 15 && std::ranges::all_of(word, is_hex_char)) return false;
    const bool any_digit = std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
    return !(any_digit && word.size() > 23);
}

std::vector<std::string> page_tokens(std::string_view body) {
    const std::string text = core::unicode_lowercase(body);  // also replaces invalid UTF-8
    std::vector<std::string> tokens;
    std::string word;
    const auto end_word = [&] {
        if (keep_token(word)) tokens.push_back(word);
        word.clear();
    };
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t start = i;
        std::int32_t c = 0;
        U8_NEXT(s, i, n, c);
        if (is_word_char(c)) {
            word.push_back(static_cast<char>(c));
        } else if (c >= 0xAA && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
            end_word();
            tokens.emplace_back(text.substr(start, i - start));
        } else {
            end_word();
        }
    }
    end_word();
    return tokens;
}

std::uint64_t shingle_hash(std::span<const std::string> run) {
    std::string bytes;
    std::uint64_t count = run.size();
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (const std::string& token : run) {
        bytes += token;
        bytes.push_back(static_cast<char>(0xFF));
    }
    return siphash13(bytes, 0, 0);
}

std::unordered_set<std::uint64_t> token_shingles(const std::vector<std::string>& tokens) {
    std::unordered_set<std::uint64_t> out;
    const std::span<const std::string> all(tokens);
    if (tokens.size() > 2) {
        for (std::size_t i = 0; i + 3 <= tokens.size(); ++i)
            out.insert(shingle_hash(all.subspan(i, 3)));
    } else {
        for (std::size_t i = 0; i < tokens.size(); ++i) out.insert(shingle_hash(all.subspan(i, 1)));
    }
    return out;
}

PageSignature page_signature(const FetchResponse& page) {
    PageSignature sig;
    sig.icons = resolved_icons(page);
    sig.final_url = page.final_url.href();
    sig.title = page.title;
    sig.server = page.server;
    sig.status = page.status;
    sig.shingles = token_shingles(page_tokens(page.body));
    return sig;
}

std::string normalize_page_url(std::string_view text) {
    auto url = core::parse_url(text);
    std::string out = url ? url->href() : std::string(text);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace karvo

/*
 * Implements the lookups and reply builders of the request and response records. Header names
 * compare with only A–Z folded. set_header keeps response header names lower-case and unique, and
 * a response body is the shared bytes followed by its own.
 */
#include "src/http/http_message.hpp"

#include <algorithm>

namespace karvo {

namespace {

// Folds A–Z only; every other byte, including those above 127, passes unchanged whatever the
// locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers,
                                            std::string_view name) {
    // Returns the first match, so a repeated header gives its earliest value; the view lives only
    // as long as the vector.
    for (const auto& h : headers)
        if (iequals_ascii(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    return find_header(headers, name);
}

std::optional<std::string_view> Request::param(std::string_view name) const {
    // Parameter names compare exactly, unlike header names.
    for (const auto& [key, value] : params)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

Response& Response::set_header(std::string name, std::string value) {
    // Lower-casing first lets the exact comparison find an earlier entry, so setting Content-Type
    // after content-type replaces its value instead of adding a second header.
    name = lower_ascii(name);
    for (auto& h : headers) {
        if (h.name == name) {
            h.value = std::move(value);
            return *this;
        }
    }
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    return find_header(headers, name);
}

std::size_t Response::body_size() const {
    return (shared_body ? shared_body->size() : 0) + body.size();
}

std::string Response::whole_body() const {
    if (!shared_body) return body;
    std::string text;
    text.reserve(body_size());
    text += *shared_body;
    text += body;
    return text;
}

Response empty_reply(std::uint16_t status) {
    Response r;
    r.status = status;
    return r;
}

Response text_reply(std::uint16_t status, std::string text) {
    Response r;
    r.status = status;
    r.set_header("content-type", std::string(kPlainTextType));
    r.body = std::move(text);
    return r;
}

}  // namespace karvo

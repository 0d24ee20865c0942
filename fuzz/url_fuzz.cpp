// The URL parser: the whole input alone, then (split at the first line feed) a base and a
// reference parsed against it, and each result's serialisation parsed again.
#include "core/url/url.hpp"
#include "fuzz/fuzz_target.hpp"

KARVO_FUZZ_TARGET(url) {
    using karvo::core::parse_url;
    const std::string_view text = karvo::fuzz::as_text(data, size);
    if (auto url = parse_url(text)) (void)parse_url(url->href());
    const std::size_t split = text.find('\n');
    if (split == std::string_view::npos) return 0;
    if (auto base = parse_url(text.substr(0, split))) {
        if (auto joined = parse_url(text.substr(split + 1), &*base)) {
            (void)parse_url(joined->href());
        }
    }
    return 0;
}

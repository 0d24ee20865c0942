// The HTTP client's response head and its chunked decoding: the input is a response as a
// device or web server sends it.
#include "fuzz/fuzz_target.hpp"
#include "src/fetch/http_head.hpp"

KARVO_FUZZ_TARGET(http_response) {
    using namespace karvo;
    const std::string_view text = fuzz::as_text(data, size);
    const auto end = find_head_end(text);
    if (!end || !*end) {
        (void)decode_chunked(text, 4096);
        return 0;
    }
    const auto head = parse_response_head(text.substr(0, **end));
    if (!head) return 0;
    const std::string_view rest = text.substr(std::min(text.size(), **end + 4));
    (void)content_type_is_html(header_value(head->headers, "content-type"));
    (void)content_encoding_not_identity(header_value(head->headers, "content-encoding"));
    (void)decode_chunked(rest, 1 << 16);
    return 0;
}

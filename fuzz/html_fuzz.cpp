// The HTML title and link scanner, and the icon addresses it resolves against a page.
#include "core/url/url.hpp"
#include "fuzz/fuzz_target.hpp"
#include "src/fetch/html_scan.hpp"

KARVO_FUZZ_TARGET(html) {
    using namespace karvo;
    const std::string_view body = fuzz::as_text(data, size);
    (void)extract_title(body);
    const auto links = extract_icon_links(body);
    static const auto base = core::parse_url("http://192.168.1.20:8080/admin/index.html");
    auto urls = icon_link_urls(links, *base);
    while (urls.next()) {
    }
    return 0;
}

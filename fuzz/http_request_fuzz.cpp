// What is ours around the server's request parsing: the bytes go through the same head parser
// the sessions use, then the framing check, the guard (host, origin, marker and media type
// readers), the router's matching and the query and percent-decoding readers.
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "fuzz/fuzz_target.hpp"
#include "src/http/connection_limits.hpp"
#include "src/http/origin_check.hpp"
#include "src/http/request_fields.hpp"
#include "src/http/request_framing.hpp"
#include "src/http/request_from_head.hpp"
#include "src/http/request_guard.hpp"
#include "src/http/route_table.hpp"

namespace {

namespace http = boost::beast::http;

// Built on first use and shared by every input: the host names, three fixed local addresses and
// port 3033 never change, so each input meets the same guard.
karvo::GuardState& guard() {
    static karvo::GuardState state;
    static const bool ready = [] {
        state.names = karvo::guard_names("karvo-box", "nas.example, 10.0.0.7");
        state.address_source = [] {
            return std::vector<boost::asio::ip::address>{
                boost::asio::ip::make_address("127.0.0.1"),
                boost::asio::ip::make_address("192.168.1.10"),
                boost::asio::ip::make_address("fd00::10")};
        };
        state.port = 3033;
        return true;
    }();
    (void)ready;
    return state;
}

// Built once with default options and reused for every input.
const karvo::Router& router() {
    static const karvo::Router built = *karvo::build_router({});
    return built;
}

}  // namespace

KARVO_FUZZ_TARGET(http_request) {
    using namespace karvo;
    const std::string_view bytes = fuzz::as_text(data, size);
    // The head parser reads only the head, with the same size cap the sessions use. With no body
    // limit here it never refuses a head over its announced length; the matched route sets the
    // real limit below.
    http::request_parser<http::empty_body> head_parser;
    head_parser.header_limit(static_cast<std::uint32_t>(ConnectionLimits{}.head_bytes));
    head_parser.body_limit(boost::none);
    boost::system::error_code ec;
    // The count of bytes the parser took marks where the body begins.
    const std::size_t used = head_parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // An input whose head is malformed or incomplete ends here.
    if (ec || !head_parser.is_header_done()) return 0;

    Request request = request_from_head(head_parser.get(), {"192.168.1.33", 50000});
    if (framing_refusal(request)) return 0;
    if (const auto origin = request.header("origin")) (void)parse_origin(*origin);
    if (const auto type = request.header("content-type")) (void)media_type_essence(*type);
    // The decoded query values and path are dropped; only the decoding itself is exercised.
    for (const auto& [name, value] : parse_query(request.query)) (void)percent_decode_utf8(value);
    (void)percent_decode_utf8(request.path);
    if (request_guard(guard(), request)) return 0;
    auto routed = router().route(request.method, request.path);
    auto* match = std::get_if<RouteMatch>(&routed);
    // Only a routed request that still expects a body goes on to body parsing.
    if (!match || head_parser.is_done()) return 0;

    // The body parser takes over the parsed head, then gets the rest of the input under the
    // route's own body limit.
    http::request_parser<http::string_body> body_parser(std::move(head_parser));
    body_parser.body_limit(match->options.body_limit);
    const std::string_view rest = bytes.substr(used);
    (void)body_parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    return 0;
}

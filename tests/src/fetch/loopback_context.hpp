#pragma once

#include <boost/asio/ip/address.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "src/fetch/fetch_context.hpp"

namespace karvo::testing {

// A fetch context that lets requests reach the test servers on 127.0.0.1; `own` are the
// addresses the context takes for this machine's own.
inline FetchContext loopback_fetch_context(std::vector<boost::asio::ip::address> own = {}) {
    FetchContext ctx;
    ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>(std::move(own));
    ctx.allow_loopback = true;
    return ctx;
}

}  // namespace karvo::testing

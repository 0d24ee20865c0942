/*
 * Starts the HTTP listener and keeps it accepting. bind_listener opens the socket, and
 * start_server builds the shared HttpService (guard state primed with the bound port, plus the
 * router) before serve launches accept_loop on a strand. accept_loop spawns one session coroutine
 * per connection. AcceptSwitch lets another thread stop accepting: serve arms it with a closure
 * that posts the close onto the listener's strand, and the loop's completion handler checks
 * closed() so that a deliberate close does not call on_stop. The caller must run the io_context
 * afterwards.
 */
#include "src/http/server.hpp"


#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <sstream>

#include "src/http/http_session.hpp"
#include "src/platform/close_on_exec.hpp"

namespace karvo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Formats the endpoint through its stream operator, giving the address and port used in "listen"
// error texts.
std::string endpoint_text(const tcp::endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

// Gives back the reason text once accepting ends for good; the completion handler in serve passes
// it on to on_stop.
asio::awaitable<std::string> accept_loop(std::shared_ptr<tcp::acceptor> listener,
                                         std::shared_ptr<const HttpService> service) {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    tcp::acceptor& acceptor = *listener;
    for (;;) {
        // Each accepted socket gets its own strand, so sessions do not share the listener's strand
        // with each other.
        auto [ec, socket] =
            co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), tuple);
        // These two codes come from the listener being closed, by the switch or otherwise, and end
        // the loop with the error's message.
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
            co_return ec.message();
        if (ec) {
            // Out of descriptors and the like: pause briefly instead of spinning, keep serving.
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(tuple);
            continue;
        }
        set_close_on_exec(socket.native_handle());
        auto ex = socket.get_executor();
        // The completion handler ignores a session's exception, so one failing connection never
        // stops the accept loop.
        asio::co_spawn(ex, run_session(std::move(socket), service), [](std::exception_ptr) {});
    }
}

}  // namespace

// Every step reports the same "listen {endpoint}: {message}" form. On failure the acceptor is
// destroyed on return, which closes whatever was opened.
std::expected<tcp::acceptor, std::string> bind_listener(asio::io_context& io,
                                                        const tcp::endpoint& bind) {
    boost::system::error_code ec;
    tcp::acceptor acceptor(io);
    const auto fail = [&](const boost::system::error_code& e) {
        return std::unexpected("listen " + endpoint_text(bind) + ": " + e.message());
    };
    if (acceptor.open(bind.protocol(), ec); ec) return fail(ec);
    set_close_on_exec(acceptor.native_handle());
    if (acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return fail(ec);
    if (acceptor.bind(bind, ec); ec) return fail(ec);
    if (acceptor.listen(128, ec); ec) return fail(ec);
    return acceptor;
}

// closed_ is set under the lock before the closure runs, so a second close, or an arm arriving
// later, does nothing. The closure runs outside the lock.
void AcceptSwitch::close() {
    std::function<void()> close;
    {
        std::scoped_lock lock(mutex_);
        if (closed_) return;
        closed_ = true;
        close = std::move(close_);
    }
    if (close) close();
}

// Returns false if close came first. serve then returns without starting the loop, and the
// listener closes when its last shared_ptr goes away.
bool AcceptSwitch::arm(std::function<void()> close) {
    std::scoped_lock lock(mutex_);
    if (closed_) return false;
    close_ = std::move(close);
    return true;
}

bool AcceptSwitch::closed() const {
    std::scoped_lock lock(mutex_);
    return closed_;
}

void serve(tcp::acceptor acceptor, std::shared_ptr<const HttpService> service,
           std::function<void(const std::string&)> on_stop,
           std::shared_ptr<AcceptSwitch> accept_switch) {
    // The loop and the switch touch the listener on one strand only.
    auto strand = asio::make_strand(acceptor.get_executor());
    auto listener = std::make_shared<tcp::acceptor>(std::move(acceptor));
    // The closure holds the strand and the listener's shared_ptr, so the listener lives as long as
    // the switch keeps the closure. The close is posted so it runs on the same strand as the loop.
    if (accept_switch && !accept_switch->arm([strand, listener] {
            asio::post(strand, [listener] {
                boost::system::error_code ignored;
                listener->close(ignored);
            });
        })) {
        return;
    }
    asio::co_spawn(strand, accept_loop(listener, std::move(service)),
                   [on_stop = std::move(on_stop), accept_switch](std::exception_ptr error,
                                                                 std::string reason) {
                       // A stop that the switch asked for is silent. Any other end reports its
                       // reason, and an exception replaces the reason with "accept loop failed".
                       if (accept_switch && accept_switch->closed()) return;
                       if (error) reason = "accept loop failed";
                       if (on_stop) on_stop(reason);
                   });
}

// Binding comes first because the guard needs the bound port; when setup.bind asks for port 0,
// that port is only known here. If building the router then fails, the bound acceptor is dropped
// and its socket closed.
std::expected<tcp::endpoint, std::string> start_server(asio::io_context& io, ServerSetup setup) {
    auto acceptor = bind_listener(io, setup.bind);
    if (!acceptor) return std::unexpected(std::move(acceptor.error()));
    boost::system::error_code ec;
    const auto bound = acceptor->local_endpoint(ec);
    if (ec) return std::unexpected("listen " + endpoint_text(setup.bind) + ": " + ec.message());

    auto guard = std::make_shared<GuardState>();
    guard->names = std::move(setup.guard_names);
    guard->address_source = std::move(setup.address_source);
    guard->port = bound.port();
    // Only fills the guard's host cache before the first request; the returned set is not used
    // here.
    build_allowed_hosts(*guard);

    auto router = build_router(std::move(setup.handlers));
    if (!router) return std::unexpected(std::move(router.error()));
    auto service =
        std::make_shared<const HttpService>(HttpService{std::move(*router), guard, setup.limits});
    serve(std::move(*acceptor), std::move(service), std::move(setup.on_stop),
          std::move(setup.accept_switch));
    return bound;
}

}  // namespace karvo

/*
 * Serves the start page's event stream. Each connection subscribes to the start page notices,
 * reads the current appearance and locale revisions under the appearance store's lock, and gets a
 * stream that opens with a ready frame carrying both revisions.
 */
#include "src/startpage/start_page_events.hpp"

#include <boost/asio/this_coro.hpp>
#include <mutex>
#include <optional>

#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/locale_library.hpp"
#include "src/startpage/start_page_frames.hpp"

namespace karvo {
namespace {

boost::asio::awaitable<Response> start_page_events(AppState state) {
    // Subscribed before the revisions are read: a change stored in between reaches the stream.
    BroadcastReceiver<StartPageNotice> receiver = state.start_page_tx.subscribe();
    std::uint64_t appearance_revision = 0;
    std::uint64_t locale_revision = 0;
    {
        std::scoped_lock lock(state.appearance_store->lock);
        AppearanceStore& store = state.appearance_store->value;
        appearance_revision = load_appearance_row(store).revision;
        // With no stored locale choice the locale revision stays 0.
        if (auto choice = read_locale_row(store)) locale_revision = choice->revision;
    }
    // The lock is released before the stream starts, so a long-lived connection never holds it.
    co_return start_page_event_stream(co_await boost::asio::this_coro::executor,
                                      appearance_revision, locale_revision, std::move(receiver));
}

}  // namespace

void add_start_page_event_route(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/projections/start-page/events"}] = {
        [state](Request&) { return start_page_events(state); }, false, std::nullopt};
}

}  // namespace karvo

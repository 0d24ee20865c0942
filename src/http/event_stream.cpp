#include "src/http/event_stream.hpp"

namespace karvo {

Response event_stream_reply(std::shared_ptr<BodyStream> body) {
    Response r;
    r.status = 200;
    r.set_header("content-type", "text/event-stream");
    r.set_header("cache-control", "no-cache");
    r.stream = std::move(body);
    return r;
}

Response world_event_stream(const boost::asio::any_io_executor& executor, std::uint64_t revision,
                            BroadcastReceiver<WorldEvent> receiver,
                            std::chrono::steady_clock::duration keep_alive) {
    return event_stream_reply(std::make_shared<EventStream<WorldEvent>>(
        executor, world_ready_frame(revision), std::move(receiver), &world_event_frame,
        keep_alive));
}

Response start_page_event_stream(const boost::asio::any_io_executor& executor,
                                 std::uint64_t appearance_revision, std::uint64_t locale_revision,
                                 BroadcastReceiver<StartPageNotice> receiver,
                                 std::chrono::steady_clock::duration keep_alive) {
    return event_stream_reply(std::make_shared<EventStream<StartPageNotice>>(
        executor, start_page_ready_frame(appearance_revision, locale_revision), std::move(receiver),
        &start_page_notice_frame, keep_alive));
}

}  // namespace karvo

/*
 * Serves the update API: the running build with the pending offer, marking the announced version
 * ignored, and starting an install. Each endpoint holds the offer's lock only for its checks and
 * writes, then builds its reply from a fresh read through offer_now. install_update hands the real
 * work to a starter callback. The install route wraps the injected spawner so the job starts on
 * the executor of the request's coroutine.
 */
#include "src/update/update_routes.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/json/values.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"
#include "src/update/build_arch.hpp"
#include "src/update/update_offer.hpp"
#include "src/update/version.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Needs a "version" string member and skips unknown keys, so {"version":"1.2.3","x":1} gives
// "1.2.3". There is only one field, so the field index is not needed.
json::Result<std::string> read_ignore_input(std::string_view body) {
    static constexpr std::array<json::FieldSpec, 1> kFields{
        {{"version", json::FieldRule::Required}}};
    static constexpr json::RecordSpec kSpec{"struct IgnoreInput", kFields,
                                            json::UnknownKeys::Ignore};
    return json::read_document_as<std::string>(body, [](json::Reader& r, std::string& out) {
        return json::read_record(
            r, kSpec, [&](std::size_t, json::Reader& rr) { return json::read_string(rr, out); });
    });
}

// Takes the lock again, apart from any earlier hold, so a reply shows the offer after the caller's
// change, along with any change another request made in between.
JsonValue offer_now(std::string_view running_version) {
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    return offer_json(offer.value, running_version);
}

Response update_answer(std::uint16_t status, std::string_view running_version) {
    JsonValue body = JsonValue::object();
    body["update"] = offer_now(running_version);
    return json_reply(status, body);
}

// Coroutines take their arguments by value, so nothing they use lives in the handler object.
boost::asio::awaitable<Response> run_update_get() {
    co_return get_update();
}

boost::asio::awaitable<Response> run_ignore(std::string body) {
    co_return ignore_update(body);
}

boost::asio::awaitable<Response> run_install(UpdateJobSpawner spawn_job) {
    const boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    // `executor` lives in this coroutine's frame, which outlasts install_update's synchronous call
    // to the starter, so capturing it by reference is enough here.
    co_return install_update(release_cells(), [&](ReleaseCells cells, std::string version) {
        spawn_job(executor, std::move(cells), std::move(version));
    });
}

}  // namespace

Response update_error(std::uint16_t status, std::string_view code, std::string_view message) {
    return api_error_reply(ApiError{status, std::string(code), std::string(message), {}, {}});
}

Response get_update(std::string_view running_version) {
    JsonValue body = JsonValue::object();
    body["version"] = std::string(running_version);
    body["variant"] = std::string(kBuildArch);
    body["update"] = offer_now(running_version);
    return json_reply(200, body);
}

Response ignore_update(std::string_view body, std::string_view running_version) {
    auto version = read_ignore_input(body);
    // Any body without a readable string "version" lands here, for example {"v":"1"}.
    if (!version) return update_error(400, "bad_request", "需要 version");
    {
        auto& offer = update_offer();
        std::scoped_lock lock(offer.lock);
        // The check and the write happen in one hold of the lock, so an announcement that arrives
        // in between cannot let a stale version be marked ignored.
        if (!offer.value.version || *offer.value.version != *version) {
            return update_error(409, "stale", "这个版本不是当前可升级的版本");
        }
        // Only the text is recorded; the phase and any running job are left as they are.
        offer.value.ignored = std::move(*version);
    }
    return update_answer(200, running_version);
}

Response install_update(const std::optional<ReleaseCells>& cells, const UpdateJobStarter& start_job,
                        std::string_view running_version) {
    // Checked before `cells`, so a development build answers "dev_build" even when the release
    // check is off.
    if (is_development_build(running_version)) {
        return update_error(409, "dev_build", "开发构建不自动升级");
    }
    if (!cells) return update_error(409, "unavailable", "没有可升级的版本");
    std::string version;
    {
        auto& offer = update_offer();
        std::scoped_lock lock(offer.lock);
        if (!offer.value.version) return update_error(409, "unavailable", "没有可升级的版本");
        if (is_busy(offer.value.phase)) return update_error(409, "busy", "正在升级");
        // A second install request that races this one finds the phase busy and gets 409 "busy".
        offer.value.phase = UpdatePhase::Downloading;
        // Clears the stage word of the previous failure, so a retry from Failed starts with no
        // error.
        offer.value.error.reset();
        // Copied out so the job keeps the version it was started for, even if the offer changes
        // once the lock is released.
        version = *offer.value.version;
    }
    // The line is flushed to stdout before the job is started.
    const std::string line = fmt::format("update {}: downloading\n", version);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // `*cells` is copied into the starter's by-value parameter.
    start_job(*cells, std::move(version));
    // The answer is 202 because the install goes on after the reply; the body already shows
    // "downloading".
    return update_answer(202, running_version);
}

void add_update_routes(HandlerMap& handlers, UpdateJobSpawner spawn_job) {
    handlers[{"GET", "/api/update"}] = {[](Request&) { return run_update_get(); }, false, std::nullopt};
    // The body is moved out of the request into the coroutine's by-value parameter, so it stays
    // alive after the handler returns.
    handlers[{"POST", "/api/update/ignore"}] = {
        [](Request& request) { return run_ignore(std::move(request.body)); }, true, std::nullopt};
    // The spawner is moved into the handler once and copied into each run_install call, so every
    // request's coroutine owns its own spawner.
    handlers[{"POST", "/api/update/install"}] = {
        [spawn_job = std::move(spawn_job)](Request&) { return run_install(spawn_job); }, false,
        std::nullopt};
}

}  // namespace karvo

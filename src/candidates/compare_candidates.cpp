#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <limits>
#include <mutex>

#include "src/async/notify.hpp"
#include "src/candidates/candidate_errors.hpp"
#include "src/candidates/candidate_routes.hpp"
#include "src/candidates/candidate_rows.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMinIds = 2;
constexpr std::size_t kMaxIds = 16;
constexpr std::size_t kFetchesAtOnce = 4;
constexpr std::int64_t kFreshSeconds = 600;

// {"ids": [integers]} or its one-element array form [[integers]]; nothing else.
std::optional<std::vector<std::int64_t>> read_compare_input(std::string_view body) {
    const JsonValue doc = JsonValue::parse(body, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    const JsonValue* ids = nullptr;
    if (doc.is_object() && doc.size() == 1 && doc.contains("ids")) ids = &doc["ids"];
    if (doc.is_array() && doc.size() == 1) ids = &doc[0];
    if (!ids || !ids->is_array()) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const JsonValue& v : *ids) {
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
        } else if (!v.is_number_integer()) {
            return std::nullopt;
        }
        out.push_back(v.get<std::int64_t>());
    }
    return out;
}

bool is_fresh(const core::Timestamp& recorded, const core::Timestamp& start) {
    return recorded > start || start.seconds_since(recorded) < kFreshSeconds;
}

// The fetches of one comparison: a few workers take the pages one after another.
struct CompareRun {
    CandidateRouteDeps deps;
    core::Timestamp start;
    std::vector<Candidate> todo;

    std::mutex mutex;
    std::size_t next = 0;
    std::size_t workers_left = 0;
    std::vector<std::pair<std::int64_t, std::expected<PageSignature, FetchError>>> finished;
    Notify all_done;
};

boost::asio::awaitable<void> compare_worker(std::shared_ptr<CompareRun> run) {
    for (;;) {
        std::optional<Candidate> candidate;
        {
            std::scoped_lock lock(run->mutex);
            if (run->next < run->todo.size()) candidate = run->todo[run->next++];
        }
        if (!candidate) co_return;
        const FetchResult page = co_await run->deps.fetch_page(candidate_url(*candidate));
        std::expected<PageSignature, FetchError> result = std::unexpected(FetchError::Protocol);
        if (page) {
            result = page_signature(*page);
            std::scoped_lock lock(run->deps.candidates->lock);
            cache_page_signature(*run->deps.candidates, candidate->id, *result, run->start);
        } else {
            result = std::unexpected(page.error());
        }
        std::scoped_lock lock(run->mutex);
        run->finished.emplace_back(candidate->id, std::move(result));
    }
}

void worker_ended(const std::shared_ptr<CompareRun>& run) {
    {
        std::scoped_lock lock(run->mutex);
        --run->workers_left;
    }
    run->all_done.notify_waiters();
}

}  // namespace

boost::asio::awaitable<Response> compare_candidates(CandidateRouteDeps deps, std::string body) {
    const core::Timestamp start = core::Timestamp::now();
    auto ids = read_compare_input(body);
    if (!ids) co_return candidate_error(400, "bad_request", "需要 ids");
    std::ranges::sort(*ids);
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    if (ids->size() < kMinIds || ids->size() > kMaxIds) {
        co_return candidate_error(400, "bad_ids", "需要 2–16 个候选");
    }

    auto run = std::make_shared<CompareRun>();
    run->deps = deps;
    run->start = start;
    std::vector<Candidate> kept;
    std::map<std::int64_t, PageSignature> signatures;
    {
        std::scoped_lock lock(deps.candidates->lock);
        for (const std::int64_t id : *ids) {
            auto row = get_candidate(deps.candidates->connection, id);
            if (!row) co_return candidate_internal_error(row.error());
            if (!*row) co_return candidate_missing();
            if ((*row)->scheme != "http" && (*row)->scheme != "https") continue;
            const auto cached = deps.candidates->signatures.find(id);
            if (cached != deps.candidates->signatures.end() &&
                is_fresh(cached->second.second, start)) {
                signatures.emplace(id, cached->second.first);
            } else {
                run->todo.push_back(**row);
            }
            kept.push_back(std::move(**row));
        }
    }

    const auto executor = co_await boost::asio::this_coro::executor;
    run->workers_left = std::min(kFetchesAtOnce, run->todo.size());
    const std::size_t workers = run->workers_left;
    for (std::size_t i = 0; i < workers; ++i) {
        boost::asio::co_spawn(executor, compare_worker(run),
                              [run](std::exception_ptr) { worker_ended(run); });
    }
    for (;;) {
        NotifyTicket ticket = run->all_done.ticket();
        {
            std::scoped_lock lock(run->mutex);
            if (run->workers_left == 0) break;
        }
        if (!co_await ticket.wait()) co_return candidate_internal_error("compare cancelled");
    }

    JsonRecord answer = JsonRecord::object();
    answer["pairs"] = JsonRecord::array();
    answer["failed"] = JsonRecord::array();
    for (auto& [id, result] : run->finished) {
        if (result) {
            signatures.insert_or_assign(id, std::move(*result));
        } else {
            JsonRecord failure = JsonRecord::object();
            failure["id"] = id;
            failure["error"] = fetch_error_code(result.error());
            answer["failed"].push_back(std::move(failure));
        }
    }
    for (const SimilarPair& pair : similar_pairs(kept, signatures)) {
        answer["pairs"].push_back(similar_pair_json(pair));
    }
    Response response;
    response.body = write_json(answer);
    response.set_header("content-type", "application/json");
    co_return response;
}

}  // namespace karvo

#include "src/update/update_job.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "src/fetch/icon_hash.hpp"
#include "src/update/checksum_list.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {

namespace {

// Fetched, 200, and over TLS only with a certificate that held (content read past a
// certificate error does not count).
bool trusted_answer(const FetchResult& result) {
    if (!result || result->status != 200) return false;
    return !result->tls || (result->tls->valid && !result->tls->content_read_insecurely);
}

void set_phase(UpdatePhase phase) {
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    offer.value.phase = phase;
}

void print_job_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void fail_exec(std::string_view version, std::string_view error) {
    print_job_line(stderr, fmt::format("update {}: exec failed: {}\n", version, error));
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    offer.value.phase = UpdatePhase::Failed;
    offer.value.error = "exec";
}

}  // namespace

void fail_update_job(std::string_view version, std::string_view stage) {
    print_job_line(stderr, fmt::format("update {}: failed ({})\n", version, stage));
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    offer.value.phase = UpdatePhase::Failed;
    offer.value.error = std::string(stage);
}

boost::asio::awaitable<void> run_update_job(ReleaseCells cells, std::string version,
                                            UpdateJobDeps deps) {
    const std::string package = package_name();
    const FetchResult list =
        co_await deps.fetch_list(fmt::format("{}/{}/SHA256SUMS", cells.base, version));
    if (!trusted_answer(list)) co_return fail_update_job(version, "download");
    const std::optional<std::string> digest = listed_digest(list->body, package);
    if (!digest) co_return fail_update_job(version, "package");

    FetchResult fetched =
        co_await deps.fetch_package(fmt::format("{}/{}/{}", cells.base, version, package));
    if (!trusted_answer(fetched)) co_return fail_update_job(version, "download");
    // icon_hash is the lower-case hex text of the SHA-256 digest.
    if (icon_hash(fetched->body) != *digest) co_return fail_update_job(version, "checksum");

    set_phase(UpdatePhase::Installing);
    auto installed = co_await deps.install(cells.data_dir, version, std::move(fetched->body));
    if (!installed) co_return fail_update_job(version, "install");
    if (!*installed) co_return fail_update_job(version, installed->error());
    const std::filesystem::path executable = **installed;

    set_phase(UpdatePhase::Restarting);
    print_job_line(stdout,
               fmt::format("update {}: restarting into {}\n", version, executable.string()));
    co_await deps.sleep(std::chrono::milliseconds(800));
    // Without a confirmed save the changes since the last one would be lost; the installed
    // version then starts at the next start instead.
    if (!co_await deps.save_world()) co_return fail_exec(version, "world not saved");
    // A stop asked for meanwhile wins: the installed version starts at the next start.
    if (deps.stopping && deps.stopping()) co_return fail_exec(version, "the server is stopping");
    const std::error_code error = deps.exec(executable);
    fail_exec(version, error.message());
}

}  // namespace karvo

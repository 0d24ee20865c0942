#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "src/fetch/fetch.hpp"
#include "src/update/release_cells.hpp"

namespace karvo {

// What the update job does to the world outside it, so that tests can stand in for each.
struct UpdateJobDeps {
    // The checksum list (fetch_text) and the package (the archive fetch).
    std::function<boost::asio::awaitable<FetchResult>(std::string url)> fetch_list;
    std::function<boost::asio::awaitable<FetchResult>(std::string url)> fetch_package;
    // install_release away from the runtime's threads; nothing when the work item itself failed.
    std::function<
        boost::asio::awaitable<std::optional<std::expected<std::filesystem::path, std::string>>>(
            std::filesystem::path data_dir, std::string version, std::string package)>
        install;
    std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> sleep;
    // Saves the world: true once the save is confirmed within the time allowed.
    std::function<boost::asio::awaitable<bool>()> save_world;
    // True once the process was asked to stop: a restart then would undo the stop.
    std::function<bool()> stopping;
    // Replaces the process image; returns only on failure.
    std::function<std::error_code(const std::filesystem::path&)> exec;
};

// A failed install: the line "update {version}: failed ({stage})" on standard error, then the
// offer "failed" with the stage word. The announced and ignored versions stay.
void fail_update_job(std::string_view version, std::string_view stage);

// Installs `version` from `cells.base` into `cells.data_dir` and restarts into it, reporting each
// step in the update offer. Ends with the offer "failed" and the stage word, or not at all.
boost::asio::awaitable<void> run_update_job(ReleaseCells cells, std::string version,
                                            UpdateJobDeps deps);

}  // namespace karvo

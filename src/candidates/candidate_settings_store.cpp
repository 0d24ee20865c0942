#include "src/candidates/candidate_settings_store.hpp"

#include <algorithm>
#include <optional>

#include "src/codecs/stored_file_writers.hpp"

namespace karvo {
namespace {

std::optional<std::string> stored_settings_text(core::sqlite::Connection& connection) {
    auto stmt = connection.prepare("SELECT value FROM candidate_settings WHERE key = 'settings'");
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto text = stmt->text(0);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

core::CandidateSettings default_candidate_settings() {
    core::CandidateSettings settings;
    settings.ports.assign(DEFAULT_PORTS.begin(), DEFAULT_PORTS.end());
    return settings;
}

core::CandidateSettings load_candidate_settings(core::sqlite::Connection& connection) {
    const auto text = stored_settings_text(connection);
    if (!text) return default_candidate_settings();
    auto settings = core::deserialize_candidate_settings(*text);
    if (!settings) return default_candidate_settings();
    if (std::ranges::equal(settings->ports, LEGACY_DEFAULT_PORTS)) {
        settings->ports.assign(DEFAULT_PORTS.begin(), DEFAULT_PORTS.end());
    }
    return std::move(*settings);
}

std::expected<void, std::string> save_candidate_settings(core::sqlite::Connection& connection,
                                                         const core::CandidateSettings& settings) {
    auto done = connection.execute(
        "INSERT INTO candidate_settings (key, value) VALUES ('settings', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        candidate_settings_text(settings));
    if (!done) return std::unexpected(done.error().message);
    return {};
}

}  // namespace karvo

/*
 * Loads reach.json of the data directory once at start into a new ReachStore, keeping the file's
 * path for later saves.
 */
#include "src/stores/reach_start.hpp"

#include "src/platform/text_file.hpp"

namespace karvo {

std::map<std::string, core::ReachRecord> parse_reach_records(const std::string& text) {
    auto file = core::deserialize_reach_file(text);
    // Text that does not decode gives an empty map.
    if (!file) return {};
    return std::move(file->records);
}

std::shared_ptr<ReachStore> load_reach_store(const std::filesystem::path& data_dir) {
    auto store = std::make_shared<ReachStore>();
    store->path = data_dir / "reach.json";
    // The path is set even when the file cannot be read, so later saves create it.
    if (auto text = read_utf8_file(store->path)) store->records = parse_reach_records(*text);
    return store;
}

}  // namespace karvo

#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace karvo {

// The reachability records kept in reach.json, behind their lock. Start-up only keeps them;
// the reachability probe owns their fields.
struct ReachStore {
    std::mutex lock;
    std::filesystem::path path;
    nlohmann::json records = nlohmann::json::object();  // record key -> record
};

// The "records" object of a reach.json text; an empty object when the text is not such a file.
nlohmann::json parse_reach_records(const std::string& text);

// Reads reach.json of the data directory once; a missing or damaged file gives no records.
std::shared_ptr<ReachStore> load_reach_store(const std::filesystem::path& data_dir);

}  // namespace karvo

#include "src/stores/reach_start.hpp"

#include "src/runtime/text_file.hpp"

namespace karvo {

nlohmann::json parse_reach_records(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return nlohmann::json::object();
    const auto records = json.find("records");
    if (records == json.end() || !records->is_object()) return nlohmann::json::object();
    return *records;
}

std::shared_ptr<ReachStore> load_reach_store(const std::filesystem::path& data_dir) {
    auto store = std::make_shared<ReachStore>();
    store->path = data_dir / "reach.json";
    if (auto text = read_utf8_file(store->path)) store->records = parse_reach_records(*text);
    return store;
}

}  // namespace karvo

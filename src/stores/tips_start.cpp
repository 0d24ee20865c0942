#include "src/stores/tips_start.hpp"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace karvo {

std::optional<TipsState> parse_tips_state(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    TipsState state;
    if (auto at = json.find("first_run_at"); at != json.end() && !at->is_null()) {
        if (!at->is_string()) return std::nullopt;
        auto time = core::parse_rfc3339(at->get_ref<const std::string&>());
        if (!time) return std::nullopt;
        state.first_run_at = *time;
    }
    if (auto dismissed = json.find("dismissed"); dismissed != json.end()) {
        if (!dismissed->is_array()) return std::nullopt;
        for (const auto& id : *dismissed) {
            if (!id.is_string()) return std::nullopt;
            state.dismissed.insert(id.get<std::string>());
        }
    }
    return state;
}

std::optional<std::string> save_tips_state(const TipsState& state) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (state.first_run_at) json["first_run_at"] = core::rfc3339_text(*state.first_run_at);
    json["dismissed"] = state.dismissed;
    const std::string text =
        json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    auto temp = state.path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            const std::error_code ec(errno, std::generic_category());
            return temp.string() + ": " + ec.message();
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, state.path, ec);
    if (ec) return state.path.string() + ": " + ec.message();
    return std::nullopt;
}

TipsState load_tips_state(const std::filesystem::path& data_dir, bool first_run,
                          core::Timestamp now) {
    const auto path = data_dir / "tips.json";
    std::optional<TipsState> read;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        read = parse_tips_state(bytes.str());
    }
    TipsState state = read ? std::move(*read) : TipsState{};
    state.path = path;
    if (first_run && !state.first_run_at) {
        state.first_run_at = now;
        if (auto failed = save_tips_state(state)) {
            const std::string line = "tips: " + *failed + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }
    return state;
}

}  // namespace karvo

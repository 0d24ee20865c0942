/*
 * Reads and writes tips.json. load_tips_state reads the file once and decodes it through
 * parse_tips_state, then fills in the path itself. On a first run with no recorded first-run time,
 * it stamps the time and saves at once through save_tips_state. save_tips_state writes a ".tmp"
 * sibling and renames it over the file.
 */
#include "src/stores/tips_start.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "src/codecs/stored_file_writers.hpp"

namespace karvo {

std::optional<TipsState> parse_tips_state(const std::string& text) {
    auto file = core::deserialize_tips_file(text);
    if (!file) return std::nullopt;
    TipsState state;
    // Only the core::TipsState part is assigned; path stays empty until the loader sets it.
    static_cast<core::TipsState&>(state) = std::move(*file);
    return state;
}

std::optional<std::string> save_tips_state(const TipsState& state) {
    const std::string text = tips_file_text(state);

    auto temp = state.path;
    // For example, "/data/tips.json" becomes "/data/tips.json.tmp".
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The stream state is checked after the flush, and the message comes from errno at that
        // point.
        if (!out) {
            const std::error_code ec(errno, std::generic_category());
            return temp.string() + ": " + ec.message();
        }
    }
    std::error_code ec;
    // Because the text goes to a sibling first, a failed write leaves the earlier tips.json in
    // place.
    std::filesystem::rename(temp, state.path, ec);
    if (ec) return state.path.string() + ": " + ec.message();
    // No value means success; otherwise the value is the error line.
    return std::nullopt;
}

TipsState load_tips_state(const std::filesystem::path& data_dir, bool first_run,
                          core::Timestamp now) {
    const auto path = data_dir / "tips.json";
    std::optional<TipsState> read;
    // A missing or unreadable file, and text that does not decode, both start from a default
    // TipsState.
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        read = parse_tips_state(bytes.str());
    }
    TipsState state = read ? std::move(*read) : TipsState{};
    state.path = path;
    // The stamp is set and saved only on a first run with none recorded. A failed save is printed,
    // but the state is still returned with the stamp.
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

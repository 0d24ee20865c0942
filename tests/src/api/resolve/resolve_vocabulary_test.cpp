/*
 * Checks that the per-request resolve vocabulary tracks the locale pack on disk, the stored locale
 * choice and the accept-language it is given, holding the appearance store lock throughout.
 */
#include "src/api/resolve/resolve_vocabulary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "src/app/start_up.hpp"
#include "src/startpage/locale_library.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

// True when any kind-word pair has the word as its first element.
bool has_kind_word(const core::ResolveVocabulary& vocabulary, const std::string& word) {
    return std::ranges::any_of(vocabulary.kind_words(),
                               [&](const auto& pair) { return pair.first == word; });
}

// The words are kept between requests; a changed pack, another stored choice and another
// accept-language each give the words of what they now select.
TEST(RequestVocabulary, FollowsPacksChoiceAndLanguage) {
    karvo::testing::TempDir dir;
    auto started = prepare_start(dir.path());
    ASSERT_TRUE(started) << started.error();
    auto& appearance = *started->state.appearance_store;
    std::scoped_lock lock(appearance.lock);
    AppearanceStore& store = appearance.value;

    // The zh word is present for zh, absent for en, and present again when zh is asked for once
    // more.
    EXPECT_TRUE(has_kind_word(request_vocabulary(store, "zh"), "存储"));
    EXPECT_FALSE(has_kind_word(request_vocabulary(store, "en"), "存储"));
    EXPECT_TRUE(has_kind_word(request_vocabulary(store, "zh"), "存储"));

    const auto path = store.data_dir / "locales" / "zh" / "locale.json";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    auto pack = nlohmann::json::parse(text.str());
    pack["queries"]["file-access"].push_back("仓库");
    // Rewrites the zh pack with an extra file-access word, which the next request must see.
    std::ofstream(path, std::ios::trunc) << pack.dump();
    EXPECT_TRUE(has_kind_word(request_vocabulary(store, "zh"), "仓库"));

    // Once a choice is stored it wins over the zh accept-language, so the added zh word is gone.
    ASSERT_TRUE(write_locale_choice(store, "en"));
    EXPECT_FALSE(has_kind_word(request_vocabulary(store, "zh"), "仓库"));
}

}  // namespace

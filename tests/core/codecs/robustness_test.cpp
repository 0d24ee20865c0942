/*
 * Runs every document reader over valid, truncated, deeply nested, random and mutated input,
 * checking only whether each decodes. readers() and kValid are parallel lists, so a reader and its
 * valid document share an index; the random tests ignore results and rely on the run finishing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/codecs/background_settings.hpp"
#include "core/codecs/candidate_settings.hpp"
#include "core/codecs/host_choice.hpp"
#include "core/codecs/locale_file.hpp"
#include "core/codecs/pins_input.hpp"
#include "core/codecs/reach_file.hpp"
#include "core/codecs/skin_file.hpp"
#include "core/codecs/tips_file.hpp"

using namespace karvo::core;

namespace {

// Every reader, reduced to "did it decode"; what matters here is that none of them crashes,
// loops or reads out of bounds on hostile input (the sanitizers watch the run).
const std::vector<std::function<bool(std::string_view)>>& readers() {
    // Built once on first call; the order here fixes which kValid entry each reader is tested
    // with.
    static const std::vector<std::function<bool(std::string_view)>> all = {
        [](std::string_view t) { return deserialize_reach_file(t).has_value(); },
        [](std::string_view t) { return deserialize_tips_file(t).has_value(); },
        [](std::string_view t) { return deserialize_candidate_settings(t).has_value(); },
        [](std::string_view t) { return deserialize_put_input(t).has_value(); },
        [](std::string_view t) { return deserialize_skin_file(t).has_value(); },
        [](std::string_view t) { return deserialize_locale_file(t).has_value(); },
        [](std::string_view t) { return deserialize_background_settings(t).has_value(); },
        [](std::string_view t) { return deserialize_host_choice(t).has_value(); },
    };
    return all;
}

// One valid document per reader, in the order above.
const std::vector<std::string> kValid = {
    R"({"records":{"a":{"reachability":"reachable","last_probe_at":"2024-01-01T00:00:00Z",)"
    R"("failures":2,"target":"h:80","error":"t\u00e9"}}})",
    R"({"first_run_at":"2024-05-01T08:00:00+08:00","dismissed":["a","b"]})",
    R"({"enabled":true,"ports":[22,80],"sweep":{"enabled":true,"at":"01:00","list":["10.0.0.1"]}})",
    R"({"revision":3,"pins":[{"capability_id":"1","scheme":"https","section":"s"}]})",
    R"({"id":"k","name":"K","density":"compact","light":{"bg":"a","bg_raise":"b","fg":"c",)"
    R"("fg_muted":"d","accent":"e","line":"f","danger":"g"},"dark":{"bg":"a","bg_raise":"b",)"
    R"("fg":"c","fg_muted":"d","accent":"e","line":"f","danger":"g"},)"
    R"("patterns":[{"id":"arcs","name":{"en":"Arcs"},"grain":1.5}]})",
    R"({"id":"en","name":"English","strings":{"a":"b"},"queries":{"web":["x","y"]}})",
    R"({"revision":1,"kind":"image","pattern":"arcs","strength":100,)"
    R"("image":{"mime":"image/png","hash":"h","width":1,"height":2}})",
    R"({"label":"NAS","mode":"new"})",
};

}  // namespace

TEST(ReaderRobustness, ValidDocumentsAndEveryTruncation) {
    // Guards the pairing: a reader added without a document, or the reverse, fails here before any
    // index goes out of range.
    ASSERT_EQ(kValid.size(), readers().size());
    for (std::size_t i = 0; i < kValid.size(); ++i) {
        const auto& read = readers()[i];
        EXPECT_TRUE(read(kValid[i])) << kValid[i];
        // Every proper prefix of an object document is cut short.
        for (std::size_t n = 0; n < kValid[i].size(); ++n)
            EXPECT_FALSE(read(std::string_view(kValid[i]).substr(0, n))) << kValid[i].substr(0, n);
    }
}

TEST(ReaderRobustness, DeepNestingIsBounded) {
    // Both texts nest one hundred thousand levels: the arrays as brackets only, the objects as a
    // chain of a keys ending in 1.
    const std::size_t depth = 100000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(depth, '}');

    // Each text is placed inside a field of a typed value, a generic value and a skipped value,
    // and is also cut to its first depth characters to leave it unclosed.
    for (const auto& nested : {arrays, objects}) {
        // Typed and generic values: refused at the nesting limit, without exhausting the stack.
        if (nested == arrays) {
            // Only the array text is handed to every reader as a whole document.
            for (const auto& read : readers()) EXPECT_FALSE(read(nested));
        }
        // Locale string values are generic, and the host choice refuses the deep value even in a
        // field it otherwise ignores.
        EXPECT_FALSE(deserialize_locale_file(
            R"({"id":"x","name":"x","queries":{},"strings":{"k":)" + nested + "}}"));
        EXPECT_FALSE(deserialize_host_choice(R"({"mode":"auto","x":)" + nested + "}"));
        // A skipped value is only checked for syntax, whatever its depth.
        EXPECT_TRUE(deserialize_tips_file(R"({"note":)" + nested + "}"));
        // An unclosed deep value is cut short, not a crash.
        EXPECT_FALSE(deserialize_tips_file(R"({"note":)" + nested.substr(0, depth)));
    }
}

TEST(ReaderRobustness, RandomBytesAndMutations) {
    // A fixed seed makes every round the same on each run, so a failure can be replayed.
    std::mt19937 random(20240501);
    static constexpr char kAlphabet[] =
        "{}[]:,\"\\ \t\n0123456789-+.eEtrufalsn/u\x00\x7f\xc3\xa9\xff";
    // Subtracting one drops only the literal's terminator, so the embedded NUL stays in the
    // alphabet.
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 64;
        for (std::size_t k = 0; k < length; ++k) {
            // Even rounds use any byte; odd rounds draw from JSON-like characters plus a few
            // control and non-ASCII bytes; lengths run from 0 to 63.
            text.push_back(round % 2 == 0 ? static_cast<char>(random() % 256)
                                          : alphabet[random() % alphabet.size()]);
        }
        // Results are discarded; a reader passes by returning at all.
        for (const auto& read : readers()) read(text);
    }
    for (std::size_t i = 0; i < kValid.size(); ++i) {
        for (int round = 0; round < 400; ++round) {
            std::string text = kValid[i];
            // One to three edits per round, each a replace, delete or insert at a random index.
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                    case 0:
                        text[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        text.erase(at, 1);
                        break;
                    default:
                        text.insert(at, 1, alphabet[random() % alphabet.size()]);
                }
                // Keeps the text non-empty so the next random() % text.size() never divides by
                // zero.
                if (text.empty()) text = "{";
            }
            for (const auto& read : readers()) read(text);
        }
    }
}

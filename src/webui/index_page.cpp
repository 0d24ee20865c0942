/*
 * Builds the index page's HTML by text substitution. The template's appearance placeholder gets
 * the current skin's CSS. The wordmark placeholder gets the embedded SVG, with extra attributes
 * added to its tags. The store is read under its own lock; without a store, the built-in default
 * skin in system mode is used.
 */
#include "src/webui/index_page.hpp"

#include <mutex>

#include "core/base/web_files.hpp"
#include "src/async/locked.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/page_css.hpp"

namespace karvo {

namespace {

constexpr std::string_view kAppearancePlaceholder = "/*__APPEARANCE__*/";
constexpr std::string_view kWordmarkPlaceholder = "<!--__WORDMARK__-->";

// Matches never overlap and inserted text is never scanned again: in "aaa" with `from` "aa", only
// the first two characters are replaced.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + to.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

std::string fill_index_page(std::string_view page_template, std::string_view appearance_css,
                            std::string_view wordmark_svg) {
    // Adds the attributes to every "<svg " in the file, including nested svg elements; a tag
    // written without that exact spacing, such as "<svg\n", gets none.
    const std::string wordmark = replace_every(
        wordmark_svg, "<svg ", R"(<svg class="wordmark" aria-hidden="true" focusable="false" )");
    // The CSS goes in first, so a wordmark placeholder inside the CSS would also be replaced by
    // the second pass.
    const std::string page = replace_every(page_template, kAppearancePlaceholder, appearance_css);
    return replace_every(page, kWordmarkPlaceholder, wordmark);
}

std::string assemble_index_page(Locked<AppearanceStore>* store) {
    std::string css;
    if (store) {
        std::lock_guard guard(store->lock);
        css = current_appearance_css(store->value);
    } else {
        css = appearance_css(AppearanceMode::System, default_builtin_skin());
    }
    // A missing embedded file becomes empty text, so a missing template gives an empty page rather
    // than an error.
    return fill_index_page(core::embedded_web_file("index.html").value_or(""), css,
                           core::embedded_web_file("images/wordmark.svg").value_or(""));
}

}  // namespace karvo

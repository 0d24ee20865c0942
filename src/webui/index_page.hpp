#pragma once

#include <string>
#include <string_view>

namespace karvo {

struct AppearanceStore;
template <class T>
struct Locked;

// The page template with the appearance CSS and the wordmark put in place of their
// placeholders; the wordmark's svg elements get the class and the attributes that hide them
// from assistive technology.
std::string fill_index_page(std::string_view page_template, std::string_view appearance_css,
                            std::string_view wordmark_svg);

// The index page as served now: the stored skin and mode, the built-in default skin in
// system mode when nothing usable is stored. Never fails.
std::string assemble_index_page(Locked<AppearanceStore>* store);

}  // namespace karvo

/*
 * Examines archive entry names one component at a time and treats "/" and "\" alike. With these
 * checks, pack imports can refuse names that would leave the unpack folder, and can pick out the
 * last component and a leading "." component.
 */
#include "src/startpage/pack_entry_names.hpp"

namespace karvo {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view first_component(std::string_view name) {
    std::size_t end = 0;
    while (end < name.size() && !is_separator(name[end])) ++end;
    return name.substr(0, end);
}

}  // namespace

bool pack_name_escapes(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return true;
    if (!name.empty() && is_separator(name.front())) return true;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return true;
    std::size_t start = 0;
    // The loop also runs when start equals the size, so an empty component after a final separator
    // is visited. For example, "a/../b" splits into "a", ".." and "b", and the function returns
    // true at "..".
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string_view pack_name_last_component(std::string_view name) {
    std::size_t start = name.size();
    while (start > 0 && !is_separator(name[start - 1])) --start;
    return name.substr(start);
}

bool pack_name_starts_with_dot_component(std::string_view name) {
    // The size check keeps the bare name "." out; "./x" and ".\x" give true, while "." and ".x"
    // give false.
    return first_component(name) == "." && name.size() > 1;
}

}  // namespace karvo

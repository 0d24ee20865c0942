#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/enums.hpp"

namespace karvo::core {

enum class QueryGroup : std::uint8_t { Storage, Development, Network, Home };

// Lower numbers win when two vocabulary words match equally long text.
inline constexpr int kSchemePriority = 0;
inline constexpr int kKindPriority = 1;
inline constexpr int kGroupPriority = 2;

// The built-in words, each list in the order its words are tried.
inline constexpr std::array<std::string_view, 15> SCHEME_WORDS = {
    "https", "http", "sftp", "ssh",    "smb",     "cifs", "nfs",    "ftp",
    "vnc",   "rfb",  "afp",  "webdav", "webdavs", "rdp",  "telnet",
};

inline constexpr std::array<std::pair<std::string_view, CapabilityKind>, 20> KIND_WORDS = {{
    {"remote desktop", CapabilityKind::RemoteDesktop},
    {"file share", CapabilityKind::FileAccess},
    {"storage", CapabilityKind::FileAccess},
    {"files", CapabilityKind::FileAccess},
    {"share", CapabilityKind::FileAccess},
    {"file", CapabilityKind::FileAccess},
    {"terminal", CapabilityKind::RemoteShell},
    {"shell", CapabilityKind::RemoteShell},
    {"desktop", CapabilityKind::RemoteDesktop},
    {"administration", CapabilityKind::Administration},
    {"management", CapabilityKind::Administration},
    {"admin", CapabilityKind::Administration},
    {"router", CapabilityKind::Administration},
    {"library", CapabilityKind::MediaAccess},
    {"media", CapabilityKind::MediaAccess},
    {"playback", CapabilityKind::MediaPlayback},
    {"player", CapabilityKind::MediaPlayback},
    {"application", CapabilityKind::Application},
    {"app", CapabilityKind::Application},
    {"web", CapabilityKind::Application},
}};

inline constexpr std::array<std::pair<std::string_view, QueryGroup>, 4> GROUP_WORDS = {{
    {"development", QueryGroup::Development},
    {"storage", QueryGroup::Storage},
    {"network", QueryGroup::Network},
    {"home", QueryGroup::Home},
}};

using KindQueryWords = std::vector<std::pair<std::string, CapabilityKind>>;
using GroupQueryWords = std::vector<std::pair<std::string, QueryGroup>>;

// The query words of one locale, tried after the built-in kind words. A value, not a global:
// every parse is handed the vocabulary of the locale its request chose. Every stored text is
// non-empty, trimmed and lower-cased; the setters keep it so.
class ResolveVocabulary {
  public:
    // Each text is trimmed of white space and fully lower-cased; pairs left empty are dropped;
    // the rest, in order, replace the kind words. The group words stay as they are.
    void set_kind_query_words(KindQueryWords words);
    // The same for the group words.
    void set_group_query_words(GroupQueryWords words);

    const KindQueryWords& kind_words() const { return kind_words_; }
    const GroupQueryWords& group_words() const { return group_words_; }

  private:
    KindQueryWords kind_words_;
    GroupQueryWords group_words_;
};

}  // namespace karvo::core

#pragma once

#include <pthread.h>

#include <algorithm>
#include <string>

namespace karvo {

// Names the calling thread as the system shows it; the system keeps at most 15 bytes.
inline void name_this_thread(std::string name) {
    name.resize(std::min<std::size_t>(name.size(), 15));
    ::pthread_setname_np(::pthread_self(), name.c_str());
}

}  // namespace karvo

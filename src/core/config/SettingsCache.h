#pragma once

#include "core/platform/UserDefaults.h"

namespace Settings::detail {

// The value `read` builds from the settings, built again only when the stored
// settings changed since (decoding the role, engine or client list on every
// request is most of a request's own cost). One cache per call site and thread.
template <typename Read>
auto cachedSetting(Read read) -> decltype(read())
{
    using T = decltype(read());
    struct Entry {
        quint64 generation = 0;
        T value{};
    };
    thread_local Entry entry;
    const quint64 now = UserDefaults::generation();
    if (entry.generation == now)
        return entry.value;
    T value = read();
    // `now` was taken before the read: a write made by read() itself (a
    // migration) changes the generation, so the next call reads again.
    entry.generation = now;
    entry.value = value;
    return value;
}

} // namespace Settings::detail

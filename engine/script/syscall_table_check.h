// Compile-time checks of a system-call table: two rows with one name (or one hash) would leave
// one of them unreachable, since the dispatcher keys calls by hash.
#pragma once
#include <cstddef>

#include "script/syscall.h"

namespace tavrin {

template <size_t N> constexpr bool all_names_distinct(const SysCall (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (table[i].name == table[j].name || table[i].hash == table[j].hash) return false;
    return true;
}

} // namespace tavrin

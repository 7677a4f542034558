// SPDX-License-Identifier: MIT
// The block: the size of every piece but the last and of each read and
// write of the suite, and the one buffer of that size a run owns.
#pragma once

#include <cstddef>
#include <memory>

namespace qv {

constexpr std::size_t block_size = 1440000;

// The block buffer of a run. When it cannot be allocated the run ends as
// on_memory_exhausted says.
inline std::unique_ptr<char[]> new_block()
{
    return std::unique_ptr<char[]>(new char[block_size]);
}

}  // namespace qv

// SPDX-License-Identifier: MIT
// The piece-name rule shared by qvsplit and qvjoin.
#pragma once

#include <string>

namespace qv {

// "BASE.NNN": the number in decimal, zero-padded to at least three digits.
std::string piece_name(const std::string& base, unsigned long k);

}  // namespace qv

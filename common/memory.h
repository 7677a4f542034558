// SPDX-License-Identifier: MIT
// What a run does when memory runs out: it says so and ends with status 1.
// A thrown std::bad_alloc cannot be relied on for that, since throwing it
// needs memory too (the run-time library's emergency pool may be empty, and
// the run then ends in std::terminate); so no allocation ever throws.
#pragma once

namespace qv {

// From now on an allocation that cannot be had ends the run: what standard
// output holds is written first, then message to standard error, and the
// exit status is 1. Called first thing in main, and again where the
// message changes; message must last to the end of the run.
void on_memory_exhausted(const char* message);

// Ends the run so, for an allocation of the C library's that failed
// (errno ENOMEM).
[[noreturn]] void memory_exhausted();

}  // namespace qv

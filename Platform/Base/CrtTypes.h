// Run-time library types and constants shared by the stand-in string and format functions.
#pragma once

#include <cerrno>
#include <cstddef>

using errno_t = int;

// Count meaning "write what fits and cut the rest" for the secure bounded functions.
inline constexpr size_t _TRUNCATE = static_cast<size_t>(-1);
// Answer of a secure copy that cut its text under _TRUNCATE.
inline constexpr errno_t STRUNCATE = 80;

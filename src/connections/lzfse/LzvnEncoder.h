#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "connections/lzfse/MatchFinder.h"

namespace vel::lzfse {

// Appends the LZVN payload of the `n` bytes at `in`, which refers to nothing
// before them, to `out`. Gives up (false) once the payload reaches `limit`
// bytes, where another block kind would be as small.
bool encodeLzvn(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out, std::size_t limit,
                MatchFinder<4, 4>& finder);

}  // namespace vel::lzfse

// The pathological inputs are built from pieces repeated many times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenby::robustness {

inline std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace quenby::robustness

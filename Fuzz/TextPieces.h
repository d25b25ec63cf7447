// Fuzz input read as UTF-8 text lines: the pieces between line feeds, zero bytes dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> TextPieces(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      pieces.emplace_back();
    } else if (data[i] != 0) {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  return pieces;
}

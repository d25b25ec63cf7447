// The input of a fuzz target read as a stream of plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads the bytes in order; zeros once they run out.
class FuzzByteReader {
 public:
  FuzzByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  template <class T>
  T Next() {
    T value{};
    const size_t take = m_size - m_at < sizeof(T) ? m_size - m_at : sizeof(T);
    std::memcpy(&value, m_data + m_at, take);
    m_at += take;
    return value;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};


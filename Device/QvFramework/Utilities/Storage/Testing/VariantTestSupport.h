// Helpers of the variant tests: records built by hand, the bytes a value holds or writes, values
// of the external tags (which no setter makes), and generated values of every tag.
#pragma once

#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace QvTests {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& bytes, ULONG value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A record with the given header fields and payload; `total` 0 means the true length.
inline Bytes Record(ULONG version, ULONG type, const Bytes& payload, ULONG total = 0) {
  Bytes bytes;
  Put32(bytes, total != 0 ? total : static_cast<ULONG>(12 + payload.size()));
  Put32(bytes, version);
  Put32(bytes, type);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The record with another total length field.
inline Bytes WithLength(Bytes record, ULONG total) {
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(total >> (8 * i));
  return record;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A record of an array that holds the innermost record, depth times over.
inline Bytes Nested(ULONG depth, const Bytes& innermost) {
  Bytes record = innermost;
  for (ULONG i = 0; i < depth; ++i) record = Record(1, Qv::IVariant::TypeArray, record);
  return record;
}

inline Bytes DataOf(const Qv::IVariant& value) {
  ULONG size = 0;
  const auto* data = static_cast<const uint8_t*>(value.GetData(size));
  return data == nullptr ? Bytes() : Bytes(data, data + size);
}

// The record Serialize writes, or no bytes when it fails.
inline Bytes RecordOf(const Qv::IVariant& value) {
  Bytes bytes(value.GetSerializedSize());
  const LONG written = value.Serialize(bytes.data(), static_cast<ULONG>(bytes.size()));
  if (written < 0) return Bytes();
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

// A value that reads the record, or the empty value when it does not read.
inline Qv::VariantBase Read(const Bytes& record) {
  Qv::VariantBase value;
  if (value.Deserialize(record.data(), static_cast<ULONG>(record.size())) != S_OK) value.Clear();
  return value;
}

// External data (12) or an external pointer (13) over bytes the value does not own.
class ExternalVariant : public Qv::VariantBase {
 public:
  ExternalVariant(LONG tag, const void* bytes, ULONG size) {
    m_type = tag;
    SetBlockAddress(bytes);
    m_size = size;
  }
};

// A VariantBase that keeps account of its blocks: every Free must return one of its own
// Allocates, and Allocate can be made to give nothing.
class AccountingVariant : public Qv::VariantBase {
 public:
  using VariantBase::Set;
  ~AccountingVariant() override { Clear(); }

  bool allocateFails = false;
  int allocations = 0;
  int strayFrees = 0;
  std::set<void*> live;

 protected:
  void* Allocate(ULONG size) override {
    if (allocateFails) return nullptr;
    void* block = VariantBase::Allocate(size);
    live.insert(block);
    ++allocations;
    return block;
  }
  void Free(void* block) override {
    if (live.erase(block) == 0) {
      ++strayFrees;
      return;
    }
    VariantBase::Free(block);
  }
};

// Values of every tag from a fixed seed, biased towards the edges where conversions and orderings
// differ: zero, signs, the ends of each range, NaN and the infinities, near-equal texts and blocks.
class VariantGenerator {
 public:
  explicit VariantGenerator(uint32_t seed) : m_random(seed) {}

  // A value of tag; arrays nest at most depth levels. Tags 12 and 13 point into bytes that live
  // as long as the generator.
  void Make(LONG tag, Qv::VariantBase& out, int depth = 2) {
    switch (tag) {
      case Qv::IVariant::TypeEmpty:
        out.Clear();
        return;
      case Qv::IVariant::TypeBool:
        out.Set(Pick(2) == 1);
        return;
      case Qv::IVariant::TypeInt8:
        out.Set(static_cast<signed char>(Integer()));
        return;
      case Qv::IVariant::TypeUInt8:
        out.Set(static_cast<UCHAR>(Integer()));
        return;
      case Qv::IVariant::TypeInt16:
        out.Set(static_cast<SHORT>(Integer()));
        return;
      case Qv::IVariant::TypeUInt16:
        out.Set(static_cast<USHORT>(Integer()));
        return;
      case Qv::IVariant::TypeInt32:
        out.Set(static_cast<LONG>(Integer()));
        return;
      case Qv::IVariant::TypeUInt32:
        out.Set(static_cast<ULONG>(Integer()));
        return;
      case Qv::IVariant::TypeFloat:
        out.Set(static_cast<float>(Floating()));
        return;
      case Qv::IVariant::TypeDouble:
        out.Set(Floating());
        return;
      case Qv::IVariant::TypeInt64:
        out.Set(static_cast<LONGLONG>(Integer()));
        return;
      case Qv::IVariant::TypeUInt64:
        out.Set(static_cast<ULONGLONG>(Integer()));
        return;
      case Qv::IVariant::TypeExternalData:
      case Qv::IVariant::TypeExternalPointer:
        out.Set(ExternalVariant(tag, m_external + Pick(4), Pick(5)));
        return;
      case Qv::IVariant::TypeData: {
        const Bytes bytes = Block();
        out.SetData(bytes.data(), static_cast<ULONG>(bytes.size()));
        return;
      }
      case Qv::IVariant::TypeString: {
        Bytes text = Block();
        for (uint8_t& c : text) c = static_cast<uint8_t>('a' + c % 3);
        text.push_back(0);
        out.Set(reinterpret_cast<const char*>(text.data()));
        return;
      }
      default: {
        std::vector<Qv::VariantBase> elements(depth > 0 ? Pick(4) : 0);
        for (Qv::VariantBase& element : elements) MakeAny(element, depth - 1);
        out.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
        return;
      }
    }
  }

  // A value of any tag; external values only when asked for, since their records do not read back.
  void MakeAny(Qv::VariantBase& out, int depth = 2, bool external = false) {
    LONG tag = static_cast<LONG>(Pick(17));
    while (!external && (tag == Qv::IVariant::TypeExternalData || tag == Qv::IVariant::TypeExternalPointer)) {
      tag = static_cast<LONG>(Pick(17));
    }
    Make(tag, out, depth);
  }

  ULONG Pick(ULONG count) { return std::uniform_int_distribution<ULONG>(0, count - 1)(m_random); }

 private:
  ULONGLONG Integer() {
    static constexpr ULONGLONG edges[] = {0, 1, 2, 5, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF,
                                          0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                                          0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE};
    if (Pick(3) == 0) return std::uniform_int_distribution<ULONGLONG>()(m_random);
    return edges[Pick(std::size(edges))];
  }

  double Floating() {
    static constexpr double edges[] = {0.0, -0.0, 0.5, -0.5, 2.4, 2.5, -2.5, 5.5, 300.0, 1e20, -1e20,
                                       9223372036854775808.0, -9223372036854775808.0, 18446744073709551616.0,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN()};
    if (Pick(3) == 0) return std::uniform_real_distribution<double>(-1e6, 1e6)(m_random);
    return edges[Pick(std::size(edges))];
  }

  Bytes Block() {
    Bytes bytes(Pick(5));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(Pick(3) == 0 ? 0xFF : Pick(3));
    return bytes;
  }

  std::mt19937 m_random;
  uint8_t m_external[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

}  // namespace QvTests

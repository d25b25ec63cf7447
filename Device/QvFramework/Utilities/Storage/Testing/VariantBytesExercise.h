// Runs foreign bytes through everything that reads the variant byte form: as one record
// (Deserialize, then the record of what was read), and as the block of an array (the element
// count, every element, their getters and their ordering against each other and the record).
// The body of the fuzz-style tests, and of a libFuzzer target over the byte form, which calls it
// with its input and stops when it answers false. Under the sanitizers, a read outside the bytes
// or a conversion that is undefined stops the program on its own.
#pragma once

#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace QvTests {

// Calls every getter, so that each conversion runs on what the bytes gave.
inline void ReadEveryGetter(const Qv::VariantBase& value) {
  volatile double sink = 0;
  sink = sink + value.GetBool() + value.GetInt8() + value.GetInt16() + value.GetInt32() +
         static_cast<double>(value.GetInt64()) + value.GetUInt8() + value.GetUInt16() + value.GetUInt32() +
         static_cast<double>(value.GetUInt64()) + value.GetFloat() + value.GetDouble() + value.IsNegative();
}

// Whether the ordering of a and b is antisymmetric.
inline bool OrderHolds(const Qv::VariantBase& a, const Qv::VariantBase& b) { return a.Compare(b) == -b.Compare(a); }

// Answers whether every rule held: what reads writes a record that reads back to the same bytes,
// an element that is not there or does not read is answered -1 with the output empty, and the
// ordering is antisymmetric. The record is also read as a VariantEx (text, parsing getters) and a
// VariantFast (conversion, text, order), whose record must read back to itself.
inline bool ExerciseVariantBytes(const uint8_t* data, size_t size) {
  const Bytes bytes(data, data + std::min<size_t>(size, 1 << 20));
  bool holds = true;

  Qv::VariantBase record;
  if (record.Deserialize(bytes.data(), static_cast<ULONG>(bytes.size())) == S_OK) {
    const Bytes written = RecordOf(record);
    holds = holds && !written.empty() && RecordOf(Read(written)) == written;
  }
  ReadEveryGetter(record);

  const Qv::VariantEx text(record);
  ReadEveryGetter(text);
  text.GetText();
  holds = holds && text.Compare(text) == 0;
  Qv::VariantFast fast;
  if (fast.Deserialize(bytes.data(), static_cast<ULONG>(bytes.size())) == S_OK) {
    // Damaged elements convert to empty ones, so the record is compared with its own reading.
    const Bytes written = RecordOf(fast);
    Qv::VariantFast again;
    holds = holds && again.Deserialize(written.data(), static_cast<ULONG>(written.size())) == S_OK &&
            RecordOf(again) == written;
  }
  fast.GetText();
  holds = holds && fast.Compare(fast) == 0;

  const Qv::VariantBase array = Read(Record(1, Qv::IVariant::TypeArray, bytes));
  holds = holds && array.IsArray();
  const ULONG count = array.GetArrayCount();
  Qv::VariantBase previous;
  for (ULONG i = 0; i <= count; ++i) {
    Qv::VariantBase element;
    element.Set("stale");
    const LONG result = array.GetArrayElement(i, element);
    holds = holds && (result == 0 || (result == -1 && element.IsEmpty()));
    holds = holds && (i < count || result == -1);
    ReadEveryGetter(element);
    element.GetArrayCount();
    holds = holds && OrderHolds(element, previous) && OrderHolds(element, record);
    previous.Set(element);
  }
  return holds && OrderHolds(array, record) && array.Compare(array) == 0;
}

}  // namespace QvTests

// Variant records and array blocks, as the device-control library and the registry hand them over:
// every reader of the byte form (Deserialize, the element walks, the getters, the ordering, the text
// and conversions of the shared and text variants) on foreign bytes. What reads must write a record
// that reads back to the same bytes, a broken element answers -1, and the order is antisymmetric.
#include "Device/QvFramework/Utilities/Storage/Testing/VariantBytesExercise.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(QvTests::ExerciseVariantBytes(data, size), "a variant byte-form rule broke on %zu bytes", size);
  return 0;
}

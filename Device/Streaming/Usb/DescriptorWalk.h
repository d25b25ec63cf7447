// One step of a walk over the descriptors of a configuration. Devices pad their configurations or
// leave bytes after the last descriptor; hosts end the descriptors where fewer than 2 bytes are left
// or a length below 2 stands (zeros, padding) and use what precedes. A descriptor whose length runs
// past the end is a lie that spoils the whole configuration.
#pragma once

#include "Platform/Base/Types.h"

enum class DescriptorStep { Whole, End, Overrun };

// The step at `offset` of a configuration whose walk may use `total` bytes of `bytes`.
constexpr DescriptorStep StepAt(const UCHAR* bytes, ULONG offset, ULONG total) {
  if (offset >= total || total - offset < 2 || bytes[offset] < 2) return DescriptorStep::End;
  if (bytes[offset] > total - offset) return DescriptorStep::Overrun;
  return DescriptorStep::Whole;
}

// The KSSTREAM_HEADERs of a user-mode stream request as KS takes them in before any pin sees them:
// a refusal must leave nothing locked, and an accepted request must give every frame with a
// buffer a system mapping that can be read and written over its whole FrameExtent.
//
// Input: a flags byte (bit 0: a read, bit 1: a 32-bit caller), then the header bytes. The Data
// field of each whole header is replaced by what its first byte picks (the other seven bytes give
// an offset): null, a writable user page, a read-only user page, freed user pages, kernel memory,
// or the field's own value (almost always unmapped).
#include "Fuzz/KernelChecks.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/UserSpace.h"
#include "Platform/Ks/KsStreamHeaders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t UserBytes = 2 * 4096;

struct Targets {
  unsigned char* writable;
  unsigned char* readOnly;
  unsigned char* freed;
  unsigned char kernel[256];
};

Targets& MakeTargets() {
  static Targets targets = [] {
    Targets made{};
    made.writable = static_cast<unsigned char*>(Platform::Kernel::AllocateUserPages(UserBytes, Platform::Kernel::UserPlacement::Anywhere));
    made.readOnly = static_cast<unsigned char*>(Platform::Kernel::AllocateUserPages(UserBytes, Platform::Kernel::UserPlacement::Anywhere));
    Platform::Kernel::ProtectUserPages(made.readOnly, false);
    made.freed = static_cast<unsigned char*>(Platform::Kernel::AllocateUserPages(UserBytes, Platform::Kernel::UserPlacement::Anywhere));
    Platform::Kernel::FreeUserPages(made.freed);
    return made;
  }();
  return targets;
}

void* PickData(const KSSTREAM_HEADER& header, Targets& targets) {
  uint64_t field;
  std::memcpy(&field, &header.Data, sizeof(field));
  const size_t offset = static_cast<size_t>(field >> 8) % UserBytes;
  switch (field & 0xFF) {
    case 0: return nullptr;
    case 1: return targets.writable + offset;
    case 2: return targets.readOnly + offset;
    case 3: return targets.freed + offset;
    case 4: return targets.kernel + offset % sizeof(targets.kernel);
    default: return reinterpret_cast<void*>(static_cast<uintptr_t>(field));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    Fuzz::StartPumpedKernel();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Targets& targets = MakeTargets();
  const bool read = (data[0] & 1) != 0;
  const bool caller32Bit = (data[0] & 2) != 0;
  std::vector<unsigned char> bytes(data + 1, data + size);
  const size_t whole = bytes.size() / sizeof(KSSTREAM_HEADER);
  for (size_t i = 0; i < whole; ++i) {
    KSSTREAM_HEADER header;
    std::memcpy(&header, bytes.data() + i * sizeof(header), sizeof(header));
    header.Data = PickData(header, targets);
    std::memcpy(bytes.data() + i * sizeof(header), &header, sizeof(header));
  }
  std::vector<Platform::Ks::LockedFrame> frames;
  const NTSTATUS status = Platform::Ks::LockStreamFrames(bytes.empty() ? nullptr : bytes.data(),
                                                         static_cast<ULONG>(bytes.size()), read, UserMode, caller32Bit,
                                                         &frames);
  if (!NT_SUCCESS(status)) {
    FUZZ_CHECK(frames.empty(), "refused with %zu frames left", frames.size());
    FUZZ_CHECK(Platform::Kernel::LockedMdlCount() == 0, "refused with %zu MDLs locked", Platform::Kernel::LockedMdlCount());
  } else {
    FUZZ_CHECK(frames.size() == whole && whole * sizeof(KSSTREAM_HEADER) == bytes.size(),
               "accepted %zu frames from %zu bytes", frames.size(), bytes.size());
    for (const Platform::Ks::LockedFrame& frame : frames) {
      const ULONG extent = frame.Header.FrameExtent;
      FUZZ_CHECK((extent == 0) == (frame.Header.Data == nullptr), "a frame of %u bytes mapped at %p", extent,
                 frame.Header.Data);
      FUZZ_CHECK(read || frame.Header.DataUsed <= extent, "a write of %u bytes used in %u", frame.Header.DataUsed,
                 extent);
      auto* mapped = static_cast<volatile unsigned char*>(frame.Header.Data);
      for (ULONG i = 0; i < extent; ++i) {
        const unsigned char value = mapped[i];
        if (read) mapped[i] = static_cast<unsigned char>(value + 1);
      }
    }
    Platform::Ks::ReleaseStreamFrames(&frames);
    FUZZ_CHECK(Platform::Kernel::LockedMdlCount() == 0, "%zu MDLs still locked after release",
               Platform::Kernel::LockedMdlCount());
  }
  FUZZ_CHECK(Platform::Kernel::WritesAfterUnmap() == 0, "%zu bytes written through unmapped views",
             Platform::Kernel::WritesAfterUnmap());
  Platform::Kernel::ForgetUnmappedViews();
  Fuzz::ExpectNothingLeft();
  return 0;
}

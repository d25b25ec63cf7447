// What another program on the X server sends a drop target: a client message (the first 24 bytes:
// a type chosen among the protocol's and a few others, the format, five 32-bit values) and then a
// dropped selection (a type choice, a format, the rest as its bytes). Whatever they hold, a message
// read keeps to the wire's 32 bits, and a path from the list is a Windows path inside the root.
#include "Fuzz/ByteReader.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Com/XdndMessages.h"
#include "Platform/Win32/Files/Paths.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const Platform::Com::XdndAtoms kAtoms{101, 102, 103, 104, 105, 106, 200, 301, 302, 303};
const unsigned long kTypes[] = {101, 102, 103, 104, 105, 106, 200, 0, 999};
constexpr size_t kMessageSize = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    Platform::Win32::SetFileSystemRoot("/tmp/kestrel-fuzz-xdnd-root");
    return true;
  }();
  static_cast<void>(rooted);
  FuzzByteReader reader(data, std::min(size, kMessageSize));
  Platform::Com::XdndClientMessage message;
  message.type = kTypes[reader.Next<uint8_t>() % std::size(kTypes)];
  message.format = reader.Next<uint8_t>() % 2 == 0 ? 32 : 8;
  reader.Next<uint16_t>();
  for (long& value : message.data) value = static_cast<long>(static_cast<int32_t>(reader.Next<uint32_t>()));
  if (const auto parsed = Platform::Com::ParseXdndMessage(kAtoms, message)) {
    FUZZ_CHECK(parsed->source != 0 && parsed->source <= 0xFFFFFFFFul, "source %lu", parsed->source);
    FUZZ_CHECK(parsed->point.x >= 0 && parsed->point.x <= 0xFFFF && parsed->point.y >= 0 && parsed->point.y <= 0xFFFF,
               "point %d,%d", parsed->point.x, parsed->point.y);
    FUZZ_CHECK(parsed->version <= Platform::Com::kXdndVersion && parsed->types.size() <= 3, "version %ld, %zu types",
               parsed->version, parsed->types.size());
  }
  if (size <= kMessageSize + 2) return 0;
  const unsigned long type = data[kMessageSize] % 2 == 0 ? kAtoms.uriList : 201;
  const int format = data[kMessageSize + 1] % 2 == 0 ? 8 : 32;
  // A copy of exactly the selection's size, so that reading past it is caught.
  const size_t listSize = size - kMessageSize - 2;
  const auto list = std::make_unique<unsigned char[]>(listSize);
  std::copy_n(data + kMessageSize + 2, listSize, list.get());
  for (const std::u16string& path : Platform::Com::DroppedWindowsPaths(kAtoms, type, format, list.get(), listSize)) {
    FUZZ_CHECK(path.size() >= 3 && path[1] == u':' && path[2] == u'\\', "a dropped path of %zu units", path.size());
    std::string host;
    FUZZ_CHECK(Platform::Win32::ToHostPath(path, host), "a dropped path with no host path");
  }
  return 0;
}

/*
 * Turns raw XDND client messages and the dropped selection into plain values, without needing an X
 * connection. ParseXdndMessage sorts a message by its type atom into enter, position, leave or
 * drop, and pulls out the fields that kind carries. The other helpers check the offered types,
 * translate between XDND actions and DROPEFFECT bits, and decode a text/uri-list into Windows
 * paths. Each public function takes the display's atoms as XdndAtoms and compares against them.
 */
#include "Platform/Com/XdndMessages.h"

#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/UriList.h"

#include <algorithm>
#include <string_view>

namespace Platform::Com {
namespace {

// Client-message values are 32 bits wide, whatever the width of long.
unsigned long Value(const XdndClientMessage& message, int index) {
  // On a 64-bit long a negative value sign-extends, so -1 arrives as 0xFFFFFFFFFFFFFFFF; the mask
  // keeps only the low 32 bits, giving 0xFFFFFFFF.
  return static_cast<unsigned long>(message.data[index]) & 0xFFFFFFFFul;
}

}  // namespace

std::optional<XdndMessage> ParseXdndMessage(const XdndAtoms& atoms, const XdndClientMessage& message) {
  // Any format other than 32 is refused, whatever its type.
  if (message.format != 32) return std::nullopt;
  XdndMessage parsed;
  parsed.source = Value(message, 0);
  // A message without a source window cannot be answered, so it is refused before its type is even
  // looked at.
  if (parsed.source == 0) return std::nullopt;
  if (message.type == atoms.enter) {
    parsed.kind = XdndKind::Enter;
    // The version sits in the top byte of the second value: 0x05000001 gives version 5 with the
    // more-types bit set.
    parsed.version = static_cast<long>(Value(message, 1) >> 24);
    if (parsed.version > kXdndVersion) return std::nullopt;
    parsed.moreTypes = (Value(message, 1) & 1) != 0;
    // Values 2 to 4 hold up to three type atoms; zero slots are empty and skipped.
    for (int index = 2; index < 5; ++index) {
      if (Value(message, index) != 0) parsed.types.push_back(Value(message, index));
    }
    return parsed;
  }
  if (message.type == atoms.position) {
    parsed.kind = XdndKind::Position;
    const unsigned long at = Value(message, 2);
    // The pointer is packed with x in the high 16 bits and y in the low 16, so 0x00640032 gives
    // (100, 50).
    parsed.point = POINT{static_cast<LONG>(at >> 16), static_cast<LONG>(at & 0xFFFF)};
    parsed.time = Value(message, 3);
    // An action of 0 means none was suggested and is read as copy.
    parsed.action = Value(message, 4) != 0 ? Value(message, 4) : atoms.actionCopy;
    return parsed;
  }
  if (message.type == atoms.leave) {
    parsed.kind = XdndKind::Leave;
    return parsed;
  }
  if (message.type == atoms.drop) {
    parsed.kind = XdndKind::Drop;
    // Drop carries its time in the third value, not the fourth as Position does.
    parsed.time = Value(message, 2);
    return parsed;
  }
  // Any other type yields nothing, status and finished included.
  return std::nullopt;
}

bool OffersUriList(const XdndAtoms& atoms, const std::vector<unsigned long>& types) {
  return std::find(types.begin(), types.end(), atoms.uriList) != types.end();
}

DWORD EffectOfAction(const XdndAtoms& atoms, unsigned long action) {
  if (action == atoms.actionMove) return DROPEFFECT_MOVE;
  if (action == atoms.actionLink) return DROPEFFECT_LINK;
  return DROPEFFECT_COPY;
}

unsigned long ActionOfEffect(const XdndAtoms& atoms, DWORD effect) {
  // Copy is tested first, so COPY|MOVE answers copy; an effect with none of the three bits gives
  // 0.
  if ((effect & DROPEFFECT_COPY) != 0) return atoms.actionCopy;
  if ((effect & DROPEFFECT_MOVE) != 0) return atoms.actionMove;
  if ((effect & DROPEFFECT_LINK) != 0) return atoms.actionLink;
  return 0;
}

std::vector<std::u16string> DroppedWindowsPaths(const XdndAtoms& atoms, unsigned long type, int format,
                                                const unsigned char* bytes, size_t size) {
  std::vector<std::u16string> paths;
  // A null buffer is accepted only with size 0, which yields an empty list.
  if (type != atoms.uriList || format != 8 || (bytes == nullptr && size != 0)) return paths;
  const std::string_view list(reinterpret_cast<const char*>(bytes), size);
  for (const std::string& hostPath : Platform::Win32::DecodeFileUriList(list)) {
    std::u16string windowsPath;
    // Paths that WindowsPathOfHostPath refuses are skipped, so the result may be shorter than the
    // list, or empty.
    if (Platform::Win32::WindowsPathOfHostPath(hostPath, windowsPath)) paths.push_back(std::move(windowsPath));
  }
  return paths;
}

}  // namespace Platform::Com

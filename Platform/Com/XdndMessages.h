// The messages of X11 drag and drop (XDND) as a drop target reads them, apart from any X
// connection so that they can be tested and fuzzed: client messages another program sends, and the
// text/uri-list it hands over at the drop. Everything here comes from another program: a message
// of the wrong format, without a source window or of a newer protocol version is refused, and of
// the dropped list only local file URIs inside the Windows root become paths.
#pragma once

#include "Platform/Com/DragDrop.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Com {

// The protocol version this side speaks (and announces in XdndAware); sources may speak older ones.
inline constexpr long kXdndVersion = 5;

// The atoms of the protocol as the display numbers them.
struct XdndAtoms {
  unsigned long enter = 0;
  unsigned long position = 0;
  unsigned long status = 0;
  unsigned long leave = 0;
  unsigned long drop = 0;
  unsigned long finished = 0;
  unsigned long uriList = 0;
  unsigned long actionCopy = 0;
  unsigned long actionMove = 0;
  unsigned long actionLink = 0;
};

// A client message as it arrived: its type, format and five 32-bit values (as longs).
struct XdndClientMessage {
  unsigned long type = 0;
  int format = 0;
  long data[5] = {};
};

enum class XdndKind { Enter, Position, Leave, Drop };

struct XdndMessage {
  XdndKind kind = XdndKind::Leave;
  // The source's window, which every message names.
  unsigned long source = 0;
  // Enter: the version and the types; the types beyond three are in the source's XdndTypeList.
  long version = 0;
  bool moreTypes = false;
  std::vector<unsigned long> types;
  // Position: the pointer on the screen and the action the source suggests (copy for none).
  POINT point{};
  unsigned long action = 0;
  // Position and Drop: the server time, 0 for none.
  unsigned long time = 0;
};

// The message, or nothing when it is no XDND message this side reads or it is malformed.
std::optional<XdndMessage> ParseXdndMessage(const XdndAtoms& atoms, const XdndClientMessage& message);
// Whether the types hold text/uri-list.
bool OffersUriList(const XdndAtoms& atoms, const std::vector<unsigned long>& types);
// The effect a suggested action asks for: move, link, or copy for any other.
DWORD EffectOfAction(const XdndAtoms& atoms, unsigned long action);
// The action that names an effect the target answered (copy first); 0 for DROPEFFECT_NONE.
unsigned long ActionOfEffect(const XdndAtoms& atoms, DWORD effect);
// The Windows paths of the dropped selection: nothing unless it is an 8-bit text/uri-list; of its
// entries only local file URIs of host paths inside the Windows root, in their order.
std::vector<std::u16string> DroppedWindowsPaths(const XdndAtoms& atoms, unsigned long type, int format,
                                                const unsigned char* bytes, size_t size);

}  // namespace Platform::Com

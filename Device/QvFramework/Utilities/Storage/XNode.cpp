/*
 * Holds a plist-style tree of nodes and moves it to and from XML text. Each node keeps its type
 * and flags in m_flags, a name and a value in malloc'd blocks, and a list of the containers that
 * hold it, with one count in m_refCount per holding, so a node may sit in several dicts or arrays.
 * Changes mark a node and every container above it dirty, except for volatile nodes. Write walks
 * the tree with an explicit frame stack into an Output sink, either a string or a file with CRLF
 * line ends. Reader turns expat events into new nodes, gathering text until each element boundary,
 * and WriteFile and LoadFile wrap this in a temporary-file replace and a bounded whole-file read.
 */
#include "Device/QvFramework/Utilities/Storage/XNode.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Base/Format.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Objects/Handles.h"

#include <expat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

// A text block: the length, the bytes, one zero byte, in one malloc'd allocation.
struct XNode::TextBlock {
  // The number of stored bytes, without the terminating zero; Append keeps the whole allocation
  // within the int32 range, so this cannot overflow.
  int32_t length;

  // The bytes start right after the header, so one free of the block releases both.
  char* Bytes() { return reinterpret_cast<char*>(this) + sizeof(TextBlock); }

  static TextBlock* Make(const char* bytes, size_t length) { return Append(nullptr, bytes, length); }

  // The block grown by length bytes (a new block for null); the old block is gone on success.
  static TextBlock* Append(TextBlock* block, const char* bytes, size_t length) {
    const size_t old = block != nullptr ? static_cast<size_t>(block->length) : 0;
    // Refuses growth whose allocation (header, old bytes, new bytes and the zero) would pass the
    // int32 maximum. Earlier calls keep old within that bound, so the subtraction cannot wrap
    // below zero.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - sizeof(TextBlock) - 1 - old) {
      Qv::ThrowBadAlloc(QV_FAILURE_TEXT("XNode text too long : XNode::AppendText"));
    }
    // realloc of null allocates afresh. When it fails, the old block is left untouched and the
    // caller's pointer to it is still valid when the exception leaves.
    auto* grown = static_cast<TextBlock*>(std::realloc(block, sizeof(TextBlock) + old + length + 1));
    if (grown == nullptr) Qv::ThrowBadAlloc(QV_FAILURE_TEXT("XNode text : XNode::AppendText"));
    if (length > 0) std::memcpy(grown->Bytes() + old, bytes, length);
    grown->length = static_cast<int32_t>(old + length);
    // The terminator lets Bytes() be used as a C string.
    grown->Bytes()[old + length] = '\0';
    return grown;
  }
};

// A child block: the count, then that many node pointers in document order, in one malloc'd
// allocation grown one entry at a time.
struct alignas(XNode*) XNode::ChildBlock {
  uint32_t count;

  // alignas on the struct pads the header to pointer size, so the pointer array that follows is
  // aligned.
  XNode** Nodes() { return reinterpret_cast<XNode**>(reinterpret_cast<char*>(this) + sizeof(ChildBlock)); }

  // The block resized to count slots (a new one for null); new slots are null.
  static ChildBlock* Resize(ChildBlock* block, uint32_t count) {
    const uint32_t old = block != nullptr ? block->count : 0;
    auto* resized = static_cast<ChildBlock*>(
        std::realloc(block, sizeof(ChildBlock) + static_cast<size_t>(count) * sizeof(XNode*)));
    if (resized == nullptr) Qv::ThrowBadAlloc(QV_FAILURE_TEXT("XNode children : XNode::AddChild"));
    // Only slots past the old count are cleared; shrinking keeps the first count entries.
    for (uint32_t slot = old; slot < count; ++slot) resized->Nodes()[slot] = nullptr;
    resized->count = count;
    return resized;
  }
};

namespace {

// Written before and after the root when WriteDocument is set.
constexpr char DocumentHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr char DocumentTrailer[] = "</plist>\n";
// Written in place of any byte or sequence that may not stand in an XML document.
constexpr char ReplacementCharacter[] = "\xEF\xBF\xBD";
constexpr char LoadErrorName[] = "XML Load Error";
// What a failed run-time call answers when it leaves errno at 0 (EIO).
constexpr int GenericFileError = 5;
constexpr char16_t TemporarySuffix[] = u".tmp";

// Relies on the types forming one contiguous range from TypeNone to TypeData.
bool IsValidType(int type) { return type >= XNode::TypeNone && type <= XNode::TypeData; }

void CheckType(int type) {
  if (!IsValidType(type)) Qv::ThrowInvalidArgument(QV_FAILURE_TEXT("Invalid Argument : node type : XNode::SetType"));
}

// A length of 0 means the text is zero-terminated. A negative length is refused first, and a null
// text then counts as empty whatever the length.
size_t TextLength(const char* text, int length) {
  if (length < 0) Qv::ThrowInvalidArgument(QV_FAILURE_TEXT("Invalid Argument : negative length : XNode"));
  if (text == nullptr) return 0;
  return length == 0 ? std::strlen(text) : static_cast<size_t>(length);
}

// strtol with base 0 and the Windows width of long: out-of-range values stop at the limits.
int32_t ParseInteger(const std::string& text) {
  // Base 0 reads a 0x prefix as hex and a leading 0 as octal: "0x10" gives 16, "010" gives 8, and
  // "3000000000" stops at 2147483647.
  const long long value = std::strtoll(text.c_str(), nullptr, 0);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The truncation toward zero of 32-bit Windows code: a real outside the int range, or not a
// number, gives the "integer indefinite" 0x80000000.
int TruncateReal(float value) {
  // The negated test also catches NaN, for which both comparisons are false. The lower bound is
  // the next float below -2^31, so -2147483648.0f still converts; -1.7f gives -1 and 3e9f gives
  // INT_MIN.
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a);
    const unsigned char y = static_cast<unsigned char>(*b);
    // Only ASCII letters are folded, so "DICT" equals "dict".
    if ((x >= 'A' && x <= 'Z' ? x | 0x20 : x) != (y >= 'A' && y <= 'Z' ? y | 0x20 : y)) return false;
  }
  return *a == *b;
}

// Whether a decoded character may stand in an XML 1.0 document.
bool IsXmlCharacter(char32_t value) {
  // Tab, line feed and carriage return are the only control characters allowed.
  if (value < 0x20) return value == '\t' || value == '\n' || value == '\r';
  return value != 0xFFFE && value != 0xFFFF;
}

// The text of a failed parse, on the standard error stream and in the error node.
void ReportLoadError(const char* name, int line, const char* message, XNode* errorNode) {
  if (errorNode != nullptr) {
    errorNode->SetType(XNode::TypeString);
    errorNode->AppendText("XML Load Error \"", 0);
    errorNode->AppendText(message, 0);
    errorNode->AppendText(Platform::FormatNarrow("\" line %d", line).c_str(), 0);
  }
  // Without a name, the message is prefixed with the fixed load-error text.
  std::fprintf(stderr, "%s:%d: %s\n", name != nullptr ? name : LoadErrorName, line, message);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output sinks

namespace {

// Formats into the sink's buffer of FormatBufferBytes bytes; answers the text's length. A text
// that does not fit is cut to fill the buffer; an invalid format leaves it empty.
size_t FormatInto(char* buffer, const char* format, va_list args) {
  // _vsnprintf answers a negative count when it cuts the text and may then leave no terminator, so
  // the last byte is set by hand and strlen measures what was kept.
  const int formatted = _vsnprintf(buffer, XNode::Output::FormatBufferBytes - 1, format, args);
  buffer[XNode::Output::FormatBufferBytes - 1] = '\0';
  return formatted >= 0 ? static_cast<size_t>(formatted) : std::strlen(buffer);
}

}  // namespace

int XNode::Output::Printf(const char* format, ...) {
  char buffer[FormatBufferBytes];
  va_list args;
  va_start(args, format);
  const size_t length = FormatInto(buffer, format, args);
  va_end(args);
  // The answer is errorCode as the sink leaves it after this write.
  Write(buffer, static_cast<int>(length));
  return errorCode;
}

int XNode::Output::PrintfEscaped(const char* format, ...) {
  char buffer[FormatBufferBytes];
  va_list args;
  va_start(args, format);
  const size_t length = FormatInto(buffer, format, args);
  va_end(args);
  return WriteEscaped(buffer, length);
}

int XNode::Output::WriteEscaped(const char* text, size_t length) {
  // Bytes needing no escape are gathered into one run and handed to Write in a single call when an
  // entity interrupts them, a chunk limit is reached, or the text ends.
  size_t plain = 0;  // start of the run of bytes written as they are
  size_t at = 0;
  const auto flushTo = [&](size_t end) {
    if (end > plain) Write(text + plain, static_cast<int>(end - plain));
  };
  while (at < length) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const char* entity = nullptr;
    // The number of input bytes this step consumes; greater than one only for a multi-byte
    // sequence.
    size_t taken = 1;
    switch (byte) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      // An escaped carriage return survives parsing, where XML line-end handling would turn a bare
      // one into a line feed.
      case '\r': entity = "&#13;"; break;
      default:
        if (byte < 0x80) {
          // Any other ASCII control character becomes the replacement sequence.
          if (!IsXmlCharacter(byte)) entity = ReplacementCharacter;
          break;
        }
        {
          // Bytes from 0x80 up are decoded as UTF-8; a malformed sequence, or a decoded non-XML
          // character, is replaced as a whole.
          const Platform::Utf8Sequence sequence = Platform::DecodeUtf8(std::string_view(text + at, length - at));
          taken = sequence.length;
          if (!sequence.wellFormed || !IsXmlCharacter(sequence.value)) entity = ReplacementCharacter;
        }
        break;
    }
    // Example: for "a<b", the step at 1 flushes "a", writes "&lt;" and moves plain to 2; the final
    // flush then writes "b".
    if (entity != nullptr) {
      flushTo(at);
      Write(entity, static_cast<int>(std::strlen(entity)));
      plain = at + taken;
    }
    at += taken;
    // Runs are handed over in pieces the sink's int length can carry.
    if (at - plain >= static_cast<size_t>(FormatBufferBytes)) {
      flushTo(at);
      plain = at;
    }
  }
  flushTo(length);
  return errorCode;
}

int XNode::OutputString::Write(const char* bytes, int length) {
  // A string sink only appends and never sets errorCode.
  if (length > 0) text.append(bytes, static_cast<size_t>(length));
  return errorCode;
}

int XNode::OutputFile::Write(const char* bytes, int length) {
  if (length <= 0) return errorCode;
  std::string stored;
  stored.reserve(static_cast<size_t>(length) + 64);
  // Every \n is stored as \r\n. WriteFile opens its file in binary mode, so this is the only
  // line-end translation.
  for (const char* at = bytes; at < bytes + length; ++at) {
    if (*at == '\n') stored += '\r';
    stored += *at;
  }
  const int written = _write(descriptor, stored.data(), static_cast<unsigned int>(stored.size()));
  // A short or failed write stores errno, or 5 when errno is 0. XNode::Write's walk stops at its
  // next step once errorCode is nonzero.
  if (written != static_cast<int>(stored.size())) errorCode = written < 0 && errno != 0 ? errno : GenericFileError;
  return errorCode;
}

// ---------------------------------------------------------------------------------------------
// Construction, names and values

XNode::XNode(XNode* parent, int type) {
  // The type is checked before anything is stored. A node given a parent is appended at once,
  // which does nothing when the parent is not a dict or array.
  CheckType(type);
  m_flags = static_cast<uint32_t>(type);
  if (parent != nullptr) parent->AddChild(this);
}

XNode::~XNode() {
  // The name is freed through SetName, then the value with every child holding; m_containers is
  // freed without telling those containers.
  SetName(nullptr, 0);
  ClearValue();
  std::free(m_containers);
}

void XNode::SetFlag(uint32_t flag, bool on) {
  // Only the volatile, visible and locked bits can be changed here; dirty and type bits cannot.
  if (flag != FlagVolatile && flag != FlagVisible && flag != FlagLocked) {
    Qv::ThrowInvalidArgument(QV_FAILURE_TEXT("Invalid Argument : flag : XNode::SetFlag"));
  }
  m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
}

const char* XNode::GetName() const { return m_name != nullptr ? m_name->Bytes() : nullptr; }

int XNode::GetNameLength() const { return m_name != nullptr ? m_name->length : 0; }

void XNode::SetName(const char* text, int length) {
  const size_t size = TextLength(text, length);
  // The new block is built before the old one is freed, so text may point into this node's own
  // name. An empty name is stored as null with hash 0.
  TextBlock* name = size > 0 ? TextBlock::Make(text, size) : nullptr;
  std::free(m_name);
  m_name = name;
  m_nameHash = name != nullptr ? HashName(text, size) : 0;
}

int32_t XNode::HashName(const char* text, size_t length) {
  // Case-blind through the 0x20 fold: "ab" gives 98 + 99 * 98 = 9800, and "AB" gives the same.
  uint32_t hash = 0;
  uint32_t previous = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    hash += ((byte | 0x20) + 1) * (previous + 1);
    previous = byte | 0x20;
  }
  return static_cast<int32_t>(hash);
}

bool XNode::NameEquals(const char* name, size_t length, int32_t hash) const {
  // Hash and length rule out most names before any byte is compared.
  if (m_name == nullptr || m_nameHash != hash || static_cast<size_t>(m_name->length) != length) return false;
  const char* own = m_name->Bytes();
  size_t at = 0;
  // Four bytes at a time, each folded with 0x20 as HashName folds them, then the remaining tail
  // byte by byte.
  for (; at + 4 <= length; at += 4) {
    uint32_t a = 0;
    uint32_t b = 0;
    std::memcpy(&a, own + at, 4);
    std::memcpy(&b, name + at, 4);
    if ((a | 0x20202020u) != (b | 0x20202020u)) return false;
  }
  for (; at < length; ++at) {
    if ((own[at] | 0x20) != (name[at] | 0x20)) return false;
  }
  return true;
}

int XNode::SetType(int type) {
  CheckType(type);
  // Answers 0 and keeps the value when the type is unchanged. Otherwise it drops the old value,
  // answers 1, and starts the three scalar types from zero. No dirty mark is set here.
  if (GetType() == type) return 0;
  ClearValue();
  m_flags = (m_flags & ~TypeMask) | static_cast<uint32_t>(type);
  switch (type) {
    case TypeBool: m_value.boolean = 0; break;
    case TypeInteger: m_value.integer = 0; break;
    case TypeReal: m_value.real = 0; break;
    default: break;
  }
  return 1;
}

void XNode::ClearValue() {
  // Children are released from slot 0 until none remain, because each release shifts the rest
  // down.
  switch (GetType()) {
    case TypeString:
    case TypeData:
      std::free(m_value.text);
      break;
    case TypeDict:
    case TypeArray:
      while (ChildSlots() > 0) ReleaseSlot(0);
      std::free(m_value.children);
      break;
    default:
      break;
  }
  // The type bits are cleared too, so the node is TypeNone afterwards.
  m_value = Value{};
  m_flags &= ~TypeMask;
}

void XNode::SetInteger(int value) {
  // An unchanged value leaves the node clean.
  if (GetType() == TypeInteger && m_value.integer == value) return;
  SetType(TypeInteger);
  m_value.integer = value;
  MarkDirty();
}

void XNode::SetString(const char* text) {
  // The block is made before ClearValue, so text may point into this node's current string. Null
  // or empty text still gives a block of length 0.
  TextBlock* block = TextBlock::Make(text, text != nullptr ? std::strlen(text) : 0);
  ClearValue();
  m_flags |= TypeString;
  m_value.text = block;
  MarkDirty();
}

void XNode::AppendText(const char* text, int length) {
  const size_t size = TextLength(text, length);
  // Only a string grows; the other types take the text as their whole value. A bool becomes 1 for
  // text starting with "true" in any case ("TRUE" gives 1, "yes" gives 0), integers and data are
  // replaced, and a real keeps its old value when the text does not scan. Every call marks the
  // node dirty, whatever its type.
  switch (GetType()) {
    case TypeString:
      m_value.text = TextBlock::Append(m_value.text, text, size);
      break;
    case TypeBool:
      m_value.boolean = size >= 4 && strncasecmp(text, "true", 4) == 0 ? 1 : 0;
      break;
    case TypeInteger:
      // Expat's pieces are not terminated: parse a terminated copy.
      m_value.integer = ParseInteger(std::string(text, size));
      break;
    case TypeReal: {
      float value = 0;
      if (std::sscanf(std::string(text, size).c_str(), "%f", &value) == 1) m_value.real = value;
      break;
    }
    case TypeData: {
      TextBlock* block = TextBlock::Make(text, size);
      std::free(m_value.text);
      m_value.text = block;
      break;
    }
    default:
      break;
  }
  MarkDirty();
}

bool XNode::GetBool() const { return GetType() == TypeBool && m_value.boolean != 0; }

int XNode::GetInteger() const {
  switch (GetType()) {
    case TypeBool: return m_value.boolean != 0 ? 1 : 0;
    case TypeInteger: return m_value.integer;
    // A real of 3.9 reads as 3, and one outside the int range reads as INT_MIN.
    case TypeReal: return TruncateReal(m_value.real);
    default: return 0;
  }
}

float XNode::GetReal() const {
  switch (GetType()) {
    case TypeBool: return m_value.boolean != 0 ? 1.0f : 0.0f;
    case TypeInteger: return static_cast<float>(m_value.integer);
    case TypeReal: return m_value.real;
    default: return 0;
  }
}

const char* XNode::GetText() const {
  // An empty text block answers the same "" as a non-text node.
  if ((GetType() == TypeString || GetType() == TypeData) && m_value.text != nullptr && m_value.text->length > 0) {
    return m_value.text->Bytes();
  }
  return "";
}

int XNode::GetTextLength() const {
  if ((GetType() == TypeString || GetType() == TypeData) && m_value.text != nullptr) return m_value.text->length;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Children and containers

uint32_t XNode::ChildSlots() const {
  // Null slots left by SetArrayCount are counted too.
  return IsContainer() && m_value.children != nullptr ? m_value.children->count : 0;
}

XNode** XNode::Children() const { return IsContainer() && m_value.children != nullptr ? m_value.children->Nodes() : nullptr; }

void XNode::AppendChildSlot(XNode* child) {
  const uint32_t count = ChildSlots();
  // Keeps count + 1 from wrapping to 0.
  if (count == std::numeric_limits<uint32_t>::max()) Qv::ThrowOutOfRange(QV_FAILURE_TEXT("Out Of Range : XNode::AddChild"));
  m_value.children = ChildBlock::Resize(m_value.children, count + 1);
  m_value.children->Nodes()[count] = child;
}

void XNode::RemoveSlot(uint32_t index) {
  ChildBlock* block = m_value.children;
  XNode** nodes = block->Nodes();
  // Later slots shift down one place; the allocation is not shrunk.
  std::memmove(nodes + index, nodes + index + 1, (block->count - index - 1) * sizeof(XNode*));
  --block->count;
}

void XNode::AddContainer(XNode* container) {
  // One entry per holding: a node held twice by one container is listed twice, and each entry adds
  // one to m_refCount.
  auto* grown = static_cast<XNode**>(std::realloc(m_containers, (m_containerCount + 1) * sizeof(XNode*)));
  if (grown == nullptr) Qv::ThrowBadAlloc(QV_FAILURE_TEXT("XNode containers : XNode::AddChild"));
  m_containers = grown;
  m_containers[m_containerCount++] = container;
  ++m_refCount;
}

void XNode::RemoveContainer(XNode* container) {
  // Removes only the first matching entry, undoing one holding.
  for (int32_t at = 0; at < m_containerCount; ++at) {
    if (m_containers[at] != container) continue;
    std::memmove(m_containers + at, m_containers + at + 1, (m_containerCount - at - 1) * sizeof(XNode*));
    --m_containerCount;
    return;
  }
}

void XNode::ReleaseHolding() {
  // A count of 1 or less deletes the node; any higher count is only lowered.
  if (m_refCount <= 1) {
    delete this;
    return;
  }
  --m_refCount;
}

void XNode::ReleaseSlot(uint32_t index) {
  // The child's volatility is read before the release, which may delete it; a null slot is only
  // closed up.
  XNode* child = Children()[index];
  RemoveSlot(index);
  if (child == nullptr) return;
  const bool isVolatile = child->IsVolatile();
  child->RemoveContainer(this);
  child->ReleaseHolding();
  if (!isVolatile) MarkDirty();
}

bool XNode::IsWithin(const XNode* node) const {
  // Walks up through every container, answering true when node is this one or any node above it.
  // Example: with A holding B, B->IsWithin(A) is true, so A cannot be added under B.
  if (this == node) return true;
  for (int32_t at = 0; at < m_containerCount; ++at) {
    if (m_containers[at]->IsWithin(node)) return true;
  }
  return false;
}

void XNode::AddChild(XNode* child) {
  // Quietly does nothing for a non-container, a null child, or a child that would end up holding
  // its own container.
  if (!IsContainer() || child == nullptr || IsWithin(child)) return;
  AppendChildSlot(child);
  try {
    // If the container list cannot grow, the new slot is taken back, so slots and container lists
    // stay matched.
    child->AddContainer(this);
  } catch (...) {
    RemoveSlot(ChildSlots() - 1);
    throw;
  }
  // Adding a volatile child leaves the container clean.
  if (!child->IsVolatile()) MarkDirty();
}

void XNode::RemoveChild(XNode* child) {
  if (child == nullptr) return;
  // Only the first slot holding child is released.
  XNode** nodes = Children();
  const uint32_t count = ChildSlots();
  for (uint32_t at = 0; at < count; ++at) {
    if (nodes[at] == child) {
      ReleaseSlot(at);
      return;
    }
  }
}

void XNode::SetArrayItem(unsigned index, XNode* item) {
  if (GetType() != TypeArray || item == nullptr || IsWithin(item)) return;
  // Keeps index + 1 from wrapping to 0.
  if (index == std::numeric_limits<uint32_t>::max()) {
    Qv::ThrowOutOfRange(QV_FAILURE_TEXT("Out Of Range : array index : XNode::SetArrayItem"));
  }
  if (index >= ChildSlots()) SetArrayCount(index + 1);
  // The new holding is taken before the old one is let go. Putting a node back into its own slot
  // therefore never lowers its count to the deleting point.
  item->AddContainer(this);
  XNode* old = Children()[index];
  Children()[index] = item;
  if (old != nullptr) {
    old->RemoveContainer(this);
    old->ReleaseHolding();
  }
  if (!item->IsVolatile()) MarkDirty();
}

void XNode::SetArrayCount(unsigned count) {
  if (GetType() != TypeArray) return;
  const uint32_t old = ChildSlots();
  // Growth adds null slots and marks nothing dirty.
  if (count > old) {
    m_value.children = ChildBlock::Resize(m_value.children, count);
    return;
  }
  // The cut slots themselves, the last first: a node held twice keeps its earlier slot.
  for (uint32_t slot = old; slot > count; --slot) ReleaseSlot(slot - 1);
}

int XNode::CountChildren(bool includeVolatile) const {
  const uint32_t count = ChildSlots();
  uint32_t counted = count;
  // Without volatile nodes, null slots are skipped too; with them, every slot counts, null ones
  // included.
  if (!includeVolatile) {
    counted = 0;
    for (uint32_t at = 0; at < count; ++at) {
      const XNode* child = Children()[at];
      if (child != nullptr && !child->IsVolatile()) ++counted;
    }
  }
  // Clamped to INT_MAX for the int answer.
  return counted > static_cast<uint32_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                         : static_cast<int>(counted);
}

XNode* XNode::GetChild(unsigned index) const { return index < ChildSlots() ? Children()[index] : nullptr; }

XNode* XNode::FindChild(const char* name, size_t length) const {
  // The hash is computed once and lets most children be skipped without comparing bytes.
  const int32_t hash = HashName(name, length);
  const uint32_t count = ChildSlots();
  for (uint32_t at = 0; at < count; ++at) {
    XNode* child = Children()[at];
    if (child != nullptr && child->NameEquals(name, length, hash)) return child;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Dirty flags

void XNode::MarkDirty() {
  // Stops at a node that is already dirty, so each ancestor is visited once per change. Volatile
  // nodes never become dirty and never pass the mark up.
  if ((m_flags & (FlagDirty | FlagVolatile)) != 0) return;
  m_flags |= FlagDirty;
  for (int32_t at = 0; at < m_containerCount; ++at) m_containers[at]->MarkDirty();
}

void XNode::ClearDirty() {
  // Uses an explicit stack rather than recursion; a node held by two containers is visited twice,
  // which only clears the bit again.
  std::vector<XNode*> pending{this};
  while (!pending.empty()) {
    XNode* node = pending.back();
    pending.pop_back();
    node->m_flags &= ~FlagDirty;
    const uint32_t count = node->ChildSlots();
    for (uint32_t at = 0; at < count; ++at) {
      if (node->Children()[at] != nullptr) pending.push_back(node->Children()[at]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Paths

XNode* XNode::Find(const char* path, int flags) {
  // Paths are names joined by '.', each optionally followed by [index], as in "a.b[2].c"; a null
  // or empty path answers this node.
  if (path == nullptr || *path == '\0') return this;
  // FindCreateVolatile also turns on creation.
  const bool create = (flags & (FindCreate | FindCreateVolatile)) != 0;
  const bool makeVolatile = (flags & FindCreateVolatile) != 0;
  XNode* current = this;
  XNode* container = nullptr;
  const char* segment = path;
  for (;;) {
    const char* end = segment;
    while (*end != '\0' && *end != '[' && *end != '.') ++end;
    const size_t length = static_cast<size_t>(end - segment);
    if (length > 0) {
      XNode* child = current->FindChild(segment, length);
      if (child == nullptr) {
        if (!create) return nullptr;
        // A missing name turns the current node into a dict, dropping any scalar it held, and adds
        // a new typeless child. Under FindCreateVolatile, only the node of the final segment is
        // made volatile.
        current->SetType(TypeDict);
        child = new XNode(nullptr, TypeNone);
        try {
          child->SetName(segment, static_cast<int>(length));
          if (makeVolatile && *end == '\0') child->m_flags |= FlagVolatile;
          current->AddChild(child);
        } catch (...) {
          // A child that cannot be named or attached is deleted, since no container holds it yet.
          delete child;
          throw;
        }
      }
      container = current;
      current = child;
    }
    if (*end == '\0') break;
    if (*end == '.') {
      segment = end + 1;
      continue;
    }
    // An index: decimal digits, then an optional "]".
    const char* digits = end + 1;
    uint64_t index = 0;
    bool overflow = false;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
      index = index * 10 + static_cast<uint64_t>(*digits - '0');
      // Further digits only confirm the overflow; the value stays bounded.
      if (index > std::numeric_limits<uint32_t>::max()) {
        overflow = true;
        index = std::numeric_limits<uint32_t>::max();
      }
    }
    if (*digits == ']') ++digits;
    // An overflowing index fails even when creation is asked for.
    if (overflow) return nullptr;
    const uint32_t count = current->ChildSlots();
    XNode* item = index < count ? current->Children()[index] : nullptr;
    if (item == nullptr) {
      if (!create) return nullptr;
      // A non-container, or an empty dict, becomes an array before items are added; a dict with
      // children is kept and gets items appended.
      if (!current->IsContainer() || (count == 0 && current->GetType() != TypeArray)) current->SetType(TypeArray);
      const uint32_t slots = current->ChildSlots();
      // A null slot inside the current size is not filled in, so the search fails.
      if (index < slots) return nullptr;
      // Each missing item up to index is a new dict, volatile under FindCreateVolatile, and item
      // ends as the last one made. For "list[2]" on a new node this adds items 0, 1 and 2, then
      // continues from item 2.
      for (uint64_t made = slots; made <= index; ++made) {
        item = new XNode(nullptr, TypeDict);
        if (makeVolatile) item->m_flags |= FlagVolatile;
        try {
          current->AddChild(item);
        } catch (...) {
          delete item;
          throw;
        }
      }
    }
    container = current;
    current = item;
    if (*digits == '.') ++digits;
    if (*digits == '\0') break;
    segment = digits;
  }
  // Removes the found node from the container of the last step and answers null. A path that takes
  // no step, such as ".", removes nothing and answers this node.
  if ((flags & FindRemove) != 0 && container != nullptr) {
    container->RemoveChild(current);
    return nullptr;
  }
  return current;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

void WriteTabs(XNode::Output& sink, int count) {
  static constexpr char Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                 "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  // Guarantees enough tabs for any level the walk can reach.
  static_assert(sizeof(Tabs) - 1 >= XNode::MaxLevels);
  if (count > 0) sink.Write(Tabs, count);
}

void WriteLiteral(XNode::Output& sink, std::string_view text) { sink.Write(text.data(), static_cast<int>(text.size())); }

}  // namespace

bool XNode::WriteOpening(Output& sink, int flags, int level, bool inArray) const {
  // A skipped volatile node takes its whole subtree with it.
  if (IsVolatile() && (flags & WriteVolatile) == 0) return false;
  const int type = GetType();
  // A container at level MaxLevels - 1 or deeper sets ErrorTooDeep, which ends the walk and keeps
  // Write's frame array from overflowing.
  if (IsContainer() && level >= MaxLevels - 1) {
    sink.errorCode = ErrorTooDeep;
    return false;
  }

  std::string attributes;
  if ((m_flags & FlagVisible) != 0) attributes += " visible=\"true\"";
  if ((m_flags & FlagLocked) != 0) attributes += " locked=\"true\"";
  if ((flags & WriteStateAttributes) != 0) {
    if (IsVolatile()) attributes += " volatile=\"true\"";
    if (IsDirty()) attributes += " dirty=\"true\"";
  }
  const char* a = attributes.c_str();

  // A named, typed node gets a key, except inside an array, and the root gets one only when no
  // document wrapper is written.
  const bool keyed = type != TypeNone && m_name != nullptr &&
                     (level == 0 ? (flags & WriteDocument) == 0 : !inArray);
  WriteTabs(sink, level);
  if (keyed) {
    WriteLiteral(sink, "<key>");
    sink.WriteEscaped(m_name->Bytes(), static_cast<size_t>(m_name->length));
    WriteLiteral(sink, "</key>");
  }

  switch (type) {
    case TypeNone:
      return false;
    case TypeString:
      sink.Printf("<string%s>", a);
      sink.WriteEscaped(GetText(), static_cast<size_t>(GetTextLength()));
      WriteLiteral(sink, "</string>\n");
      return false;
    case TypeBool:
      sink.Printf("<%s%s/>\n", m_value.boolean != 0 ? "true" : "false", a);
      return false;
    case TypeInteger:
      sink.Printf("<integer%s>%ld</integer>\n", a, m_value.integer);
      return false;
    case TypeReal:
      sink.Printf("<real%s>%f</real>\n", a, static_cast<double>(m_value.real));
      return false;
    case TypeData:
      sink.Printf("<data%s>", a);
      // Stored bytes up to the first zero, escaped like any text: a value read from
      // "a&lt;b" holds a bare "<" that would otherwise break the document.
      sink.WriteEscaped(GetText(), std::strlen(GetText()));
      WriteLiteral(sink, "</data>\n");
      return false;
    default: {
      const char* element = type == TypeDict ? "dict" : "array";
      // A container whose children are all null or skipped as volatile writes the empty form. True
      // is answered only when the caller must write the children and the closing tag.
      if (CountChildren((flags & WriteVolatile) != 0) == 0) {
        sink.Printf("<%s%s/>\n", element, a);
        return false;
      }
      sink.Printf("<%s%s>\n", element, a);
      return true;
    }
  }
}

int XNode::Write(Output& sink, int flags) const {
  // The sink's state is reset, so an errorCode left over from an earlier call does not stop this
  // one.
  sink.writeFlags = static_cast<uint16_t>(flags);
  sink.node = this;
  sink.errorCode = 0;
  if ((flags & WriteDocument) != 0) WriteLiteral(sink, DocumentHeader);

  // The walk: one frame per open dict or array, the root's at index 0.
  struct Frame {
    const XNode* node;
    uint32_t next;
  };
  Frame frames[MaxLevels];
  int depth = 0;
  // The root opens at level 0 and counts as outside an array.
  if (sink.errorCode == 0 && WriteOpening(sink, flags, 0, false)) frames[depth++] = {this, 0};
  while (depth > 0 && sink.errorCode == 0) {
    Frame& top = frames[depth - 1];
    if (top.next < top.node->ChildSlots()) {
      const XNode* child = top.node->Children()[top.next++];
      // A child opens at the current depth; one that opens a container pushes a frame and is
      // filled before its later siblings.
      if (child != nullptr && child->WriteOpening(sink, flags, depth, top.node->GetType() == TypeArray)) {
        frames[depth++] = {child, 0};
      }
      continue;
    }
    // The closing tag takes its container's own indent.
    WriteTabs(sink, depth - 1);
    WriteLiteral(sink, top.node->GetType() == TypeDict ? "</dict>\n" : "</array>\n");
    --depth;
  }

  if ((flags & WriteDocument) != 0) WriteLiteral(sink, DocumentTrailer);
  return sink.errorCode;
}

// ---------------------------------------------------------------------------------------------
// Reading

// The parse state of one document: the depth and, per level, the node being filled and whether
// text at that level is ignored. Character data is gathered until the next element boundary and
// then given to the level's node in one piece, since expat splits it at line ends and character
// references (a key "a&amp;b" or a data value over several lines must arrive whole).
class XNode::Reader {
 public:
  Reader(const char* name, XNode* errorNode) : m_name(name), m_errorNode(errorNode) {}

  XNode* Parse(const char* text, size_t length) {
    if (length > MaxDocumentBytes) {
      ReportLoadError(m_name, 0, "document too large", m_errorNode);
      return nullptr;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) Qv::ThrowBadAlloc(QV_FAILURE_TEXT("expat parser : XNode::Parse"));
    m_parser = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Reader::OnStart, &Reader::OnEnd);
    XML_SetCharacterDataHandler(parser, &Reader::OnText);
    XML_SetEntityDeclHandler(parser, &Reader::OnEntityDeclaration);
    const bool parsed = XML_Parse(parser, text, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    if (!parsed && m_failure == nullptr) {
      // A refusal's own reason takes precedence over expat's error text.
      const char* message = m_refusal != nullptr ? m_refusal : XML_ErrorString(XML_GetErrorCode(parser));
      const int line = static_cast<int>(XML_GetCurrentLineNumber(parser));
      // Reporting allocates and may throw; the exception is kept so the cleanup below still runs
      // before it is raised again.
      try {
        ReportLoadError(m_name, line, message != nullptr ? message : "unknown error", m_errorNode);
      } catch (...) {
        m_failure = std::current_exception();
      }
    }
    XML_ParserFree(parser);
    // Orphans were never linked into the tree, so they are freed on their own.
    for (XNode* orphan : m_orphans) delete orphan;
    if (!parsed || m_failure != nullptr) {
      // On any failure the root is deleted, and with it every node linked under it.
      delete m_root;
      if (m_failure != nullptr) std::rethrow_exception(m_failure);
      return nullptr;
    }
    // Building the tree marked its nodes dirty; a freshly loaded tree starts clean.
    m_root->ClearDirty();
    return m_root;
  }

 private:
  struct Level {
    XNode* node = nullptr;
    bool ignore = true;
  };

  static Reader& Of(void* data) { return *static_cast<Reader*>(data); }

  // Exceptions must not unwind through expat: the first one stops the parse and is raised again
  // once the parser is gone.
  template <class F>
  void Guarded(F&& step) {
    // Once the parse is refused or has failed, any callbacks expat still delivers do nothing.
    if (m_failure != nullptr || m_refusal != nullptr) return;
    try {
      step();
    } catch (...) {
      m_failure = std::current_exception();
      XML_StopParser(m_parser, XML_FALSE);
    }
  }

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Reader& reader = Of(data);
    reader.Guarded([&] { reader.Start(name, attributes); });
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    Reader& reader = Of(data);
    reader.Guarded([&] { reader.End(name); });
  }
  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    Reader& reader = Of(data);
    reader.Guarded([&] { reader.Text(text, length); });
  }
  // Entities can expand without bound; a settings document never declares one.
  static void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
    Of(data).Refuse("entity declarations are not accepted");
  }

  void Refuse(const char* reason) {
    // The first reason is kept; later refusals are ignored.
    if (m_refusal != nullptr) return;
    m_refusal = reason;
    XML_StopParser(m_parser, XML_FALSE);
  }

  // Example: for <dict><key>a</key><integer>5</integer></dict>, dict types the level-0 node and
  // opens level 1. key makes a typeless child, whose text "a" becomes its name at </key>. integer
  // then types that same node, and "5" is parsed at </integer>.
  void Start(const char* name, const char** attributes) {
    // Text gathered so far belongs to the previous element and is handed over before the new one
    // starts.
    FlushText();
    Level& level = m_levels[m_depth];
    if (level.node == nullptr) level = {NewNode(), true};
    XNode* node = level.node;

    for (const char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
      // visible and locked are set when their value is "true" in any case and cleared otherwise;
      // other attributes are ignored.
      const bool on = EqualsIgnoringCase(attribute[1], "true");
      if (EqualsIgnoringCase(attribute[0], "visible")) node->m_flags = on ? node->m_flags | FlagVisible : node->m_flags & ~FlagVisible;
      if (EqualsIgnoringCase(attribute[0], "locked")) node->m_flags = on ? node->m_flags | FlagLocked : node->m_flags & ~FlagLocked;
    }

    if (EqualsIgnoringCase(name, "plist")) {
      // The plist element uses the level-0 node, which the root dict or array then types; text
      // directly inside it is ignored.
      level.ignore = true;
    } else if (EqualsIgnoringCase(name, "key")) {
      level.ignore = false;
    } else if (EqualsIgnoringCase(name, "dict") || EqualsIgnoringCase(name, "array")) {
      // Refusing here keeps m_levels within its MaxLevels entries.
      if (m_depth + 1 >= MaxLevels) {
        Refuse("nesting deeper than 63 levels");
        return;
      }
      node->SetType(EqualsIgnoringCase(name, "dict") ? TypeDict : TypeArray);
      m_levels[++m_depth] = Level{};
    } else if (EqualsIgnoringCase(name, "integer")) {
      SetValueType(level, TypeInteger);
    } else if (EqualsIgnoringCase(name, "real")) {
      SetValueType(level, TypeReal);
    } else if (EqualsIgnoringCase(name, "string")) {
      SetValueType(level, TypeString);
    } else if (EqualsIgnoringCase(name, "data")) {
      SetValueType(level, TypeData);
    } else if (EqualsIgnoringCase(name, "true")) {
      node->SetType(TypeBool);
      // AppendText turns "true" into 1; false keeps the 0 set by SetType.
      node->AppendText("true", 0);
    } else if (EqualsIgnoringCase(name, "false")) {
      node->SetType(TypeBool);
    }
  }

  void End(const char* name) {
    FlushText();
    // Only plist, dict and array ends leave a level, and the depth never goes below 0.
    if ((EqualsIgnoringCase(name, "plist") || EqualsIgnoringCase(name, "dict") || EqualsIgnoringCase(name, "array")) &&
        m_depth > 0) {
      --m_depth;
    }
    Level& level = m_levels[m_depth];
    level.ignore = true;
    // A key still waiting for its value stays; the next element at this level gives it one.
    if (level.node != nullptr && level.node->GetType() != TypeNone) level.node = nullptr;
  }

  void Text(const char* text, int length) {
    const Level& level = m_levels[m_depth];
    // Text outside a key or value element, such as whitespace between elements, is dropped.
    if (level.node == nullptr || level.ignore) return;
    m_text.append(text, static_cast<size_t>(length));
  }

  static void SetValueType(Level& level, int type) {
    level.ignore = false;
    level.node->SetType(type);
  }

  // Text goes to the node that was open when it arrived: a node without a type is a key and
  // takes it as its name.
  void FlushText() {
    if (m_text.empty()) return;
    XNode* node = m_levels[m_depth].node;
    if (node->GetType() == TypeNone) {
      node->SetName(m_text.data(), static_cast<int>(m_text.size()));
    } else {
      node->AppendText(m_text.data(), static_cast<int>(m_text.size()));
    }
    m_text.clear();
  }

  // A node for the current level, appended to the level above when that is a dict or array. The
  // first one is the root; any other without a container (a second top-level value) is kept
  // only to be freed after the parse.
  XNode* NewNode() {
    // The container above is the node at the previous level, if there is one.
    XNode* parent = m_depth > 0 ? m_levels[m_depth - 1].node : nullptr;
    auto* node = new XNode(nullptr, TypeNone);
    if (parent != nullptr && parent->IsContainer()) {
      try {
        parent->AddChild(node);
      } catch (...) {
        delete node;
        throw;
      }
      return node;
    }
    if (m_root == nullptr) {
      m_root = node;
      return node;
    }
    try {
      m_orphans.push_back(node);
    } catch (...) {
      delete node;
      throw;
    }
    return node;
  }

  const char* m_name;
  XNode* m_errorNode;
  XML_Parser m_parser = nullptr;
  const char* m_refusal = nullptr;
  std::exception_ptr m_failure;
  XNode* m_root = nullptr;
  std::vector<XNode*> m_orphans;
  int m_depth = 0;
  Level m_levels[MaxLevels];
  std::string m_text;
};

XNode* XNode::Parse(const char* text, int length, const char* name, XNode* errorNode) {
  // A null text is parsed as empty; a negative length throws.
  return ParseBounded(text != nullptr ? text : "", TextLength(text, length), name, errorNode);
}

XNode* XNode::ParseBounded(const char* text, size_t length, const char* name, XNode* errorNode) {
  Reader reader(name, errorNode);
  return reader.Parse(text, length);
}

// ---------------------------------------------------------------------------------------------
// Files

int XNode::WriteFile(const char* path, int flags) const {
  if (path == nullptr) return EINVAL;
  const std::u16string target = Platform::ToUtf16(path);
  // The whole document goes to a ".tmp" file next to the target first.
  const std::u16string temporary = target + TemporarySuffix;
  const auto failure = [] { return errno != 0 ? errno : GenericFileError; };

  int descriptor = -1;
  errno = 0;
  // The file is opened for writing only, truncated, and denied to other readers and writers while
  // it is written.
  const errno_t opened = _wsopen_s(&descriptor, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                   _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (opened != 0) return opened;
  int result = 0;
  try {
    OutputFile sink(descriptor);
    result = Write(sink, flags | WriteDocument);
  } catch (...) {
    // On an exception the temporary file is closed and removed before rethrowing, so the target is
    // never touched.
    _close(descriptor);
    _wunlink(temporary.c_str());
    throw;
  }
  errno = 0;
  // Committing flushes the file to disk before the rename, and is skipped once writing has failed.
  if (result == 0 && _commit(descriptor) != 0) result = failure();
  errno = 0;
  if (_close(descriptor) != 0 && result == 0) result = failure();
  // The old file stays as it was until the new one is whole on the disk.
  if (result == 0 && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // A failed rename answers ENOSPC for a full disk and EACCES for any other cause.
    result = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EACCES;
  }
  // Any failure removes the temporary file, leaving the target as it was.
  if (result != 0) _wunlink(temporary.c_str());
  return result;
}

XNode* XNode::LoadFile(const char* path, XNode* errorNode) {
  if (path == nullptr) return nullptr;
  int descriptor = -1;
  if (_wsopen_s(&descriptor, Platform::ToUtf16(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
    return nullptr;
  }
  // The size comes from seeking to the end; the file is then rewound, and a failure of either seek
  // answers null.
  const LONG size = _lseek(descriptor, 0, SEEK_END);
  if (size < 0 || _lseek(descriptor, 0, SEEK_SET) != 0) {
    _close(descriptor);
    return nullptr;
  }
  if (static_cast<size_t>(size) > MaxDocumentBytes) {
    _close(descriptor);
    ReportLoadError(path, 0, "document too large", errorNode);
    return nullptr;
  }
  std::string text(static_cast<size_t>(size), '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    // Reads are repeated because a call may return fewer bytes than asked; a read error answers
    // null.
    const int read = _read(descriptor, text.data() + filled, static_cast<unsigned int>(text.size() - filled));
    if (read < 0) {
      _close(descriptor);
      return nullptr;
    }
    if (read == 0) break;
    filled += static_cast<size_t>(read);
  }
  _close(descriptor);
  // A file that shrank meanwhile is parsed as far as it reached.
  text.resize(filled);
  return ParseBounded(text.data(), text.size(), path, errorNode);
}

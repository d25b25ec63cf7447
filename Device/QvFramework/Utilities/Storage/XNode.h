// A small tree of typed values read from and written to Apple's XML property lists (document type
// "-//Apple Computer//DTD PLIST 1.0//EN"): the storage of the settings files.
//
// A node has an optional name (its key inside a dictionary), a type and a value; dicts and arrays
// hold child nodes in document order. The tree works on bytes: names and texts are whatever byte
// strings the caller stores (the settings files store UTF-8). Names compare ignoring ASCII case,
// by OR-ing every byte with 0x20, so a few punctuation pairs ("@" and "`", "[" and "{") are equal
// too; the name hash agrees with that equality.
//
// Ownership: a root is owned by whoever parsed or built it and destroyed with delete. A node held
// by containers counts them; the release that drops the last holding destroys it, and destroying
// a node releases its children. Names, texts and child lists live in malloc'd blocks grown one
// entry at a time, as the settings documents are small.
//
// Limits, since the settings files are outside input: the reader refuses documents nested deeper
// than MaxLevels levels (containers at levels 0 .. MaxLevels - 2, values down to MaxLevels - 1),
// documents longer than MaxDocumentBytes and documents declaring entities; the writer refuses to
// write a tree its reader would refuse, so a written document can always be read back.
//
// Not synchronised: one thread at a time per tree.
#pragma once

#include <cstdint>
#include <string>

class XNode {
 public:
  // The low four bits of the flags word.
  enum Type : int {
    TypeNone = 0,  // a key whose value has not been seen
    TypeString = 1,
    TypeBool = 2,
    TypeInteger = 3,
    TypeReal = 4,
    TypeDict = 5,
    TypeArray = 6,
    TypeData = 7,
  };

  static constexpr uint32_t TypeMask = 0x0F;
  // A change since the tree was loaded; set upwards by MarkDirty, cleared downwards by ClearDirty.
  static constexpr uint32_t FlagDirty = 0x10;
  // Left out when writing (unless asked for); inserting or removing it does not dirty the container.
  static constexpr uint32_t FlagVolatile = 0x20;
  // Read from and written to the attributes "visible" and "locked"; no other meaning here.
  static constexpr uint32_t FlagVisible = 0x40;
  static constexpr uint32_t FlagLocked = 0x80;

  // Write flags.
  static constexpr int WriteDocument = 1;         // XML declaration, document type, "plist" wrapper
  static constexpr int WriteStateAttributes = 2;  // also the attributes "volatile" and "dirty"
  static constexpr int WriteVolatile = 4;         // include volatile nodes

  // Find flags.
  static constexpr int FindCreate = 1;          // create what is missing
  static constexpr int FindCreateVolatile = 2;  // create what is missing, volatile
  static constexpr int FindRemove = 4;          // remove the node found from its container

  // Levels of the reader's state and the writer's walk: the root is level 0.
  static constexpr int MaxLevels = 64;
  // Settings documents are a few kilobytes; anything near this is not one.
  static constexpr size_t MaxDocumentBytes = 16 * 1024 * 1024;
  // Sink error of a write that met a tree deeper than the reader accepts (errno EINVAL).
  static constexpr int ErrorTooDeep = 22;

  // The sink of the writer. Write records a failure in errorCode (0 = none) and answers it.
  class Output {
   public:
    // The formatting buffer of Printf and PrintfEscaped; one unit is kept for the terminator.
    static constexpr int FormatBufferBytes = 16384;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    virtual ~Output() = default;

    virtual int Write(const char* bytes, int length) = 0;
    // Formats with the Windows run-time rules (%ld is 32-bit), at most 16383 bytes, and writes
    // the result; answers the error code.
    int Printf(const char* format, ...);
    // Formats as Printf and writes the text with "&", "<", ">", '"' and "'" as entities.
    int PrintfEscaped(const char* format, ...);
    // Writes length bytes of text escaped as element content or attribute value: the five
    // entities, a carriage return as "&#13;" (which a reader would otherwise turn into a line
    // feed), and every byte XML cannot carry (control characters, ill-formed UTF-8) as U+FFFD.
    int WriteEscaped(const char* text, size_t length);

    uint16_t writeFlags = 0;
    const XNode* node = nullptr;
    int errorCode = 0;
  };

  // Collects the bytes in memory.
  class OutputString : public Output {
   public:
    int Write(const char* bytes, int length) override;
    std::string text;
  };

  // Writes to a run-time file descriptor (borrowed, not closed) the way a file opened in text mode
  // stores text: every line end becomes the two bytes 13, 10. A failed or short write records the
  // run time's errno (5 when it gives none).
  class OutputFile : public Output {
   public:
    explicit OutputFile(int descriptor) : descriptor(descriptor) {}
    int Write(const char* bytes, int length) override;
    int descriptor;
  };

  // A node with no name and the given type (TypeNone .. TypeData, else std::invalid_argument);
  // appended to parent when that is a dict or array.
  XNode(XNode* parent, int type);
  XNode(const XNode&) = delete;
  XNode& operator=(const XNode&) = delete;
  // Releases the children; frees the name, the value and the container list.
  ~XNode();

  int GetType() const { return static_cast<int>(m_flags & TypeMask); }
  uint32_t GetFlags() const { return m_flags; }
  bool IsDirty() const { return (m_flags & FlagDirty) != 0; }
  bool IsVolatile() const { return (m_flags & FlagVolatile) != 0; }
  bool IsContainer() const { return GetType() == TypeDict || GetType() == TypeArray; }
  // Sets or clears FlagVolatile, FlagVisible or FlagLocked; other bits are refused (invalid_argument).
  void SetFlag(uint32_t flag, bool on);

  // The name, or null when the node has none; its length in bytes.
  const char* GetName() const;
  int GetNameLength() const;
  int32_t GetNameHash() const { return m_nameHash; }
  // Length 0 takes the whole zero-terminated text; empty or null text removes the name.
  void SetName(const char* text, int length);
  // h = sum of ((b(i) | 0x20) + 1) * (p(i) + 1), b(i) the signed byte, p(i) = b(i-1) | 0x20, p(0) = 0.
  static int32_t HashName(const char* text, size_t length);

  // 0 and nothing changed when the type is already type; else the value is cleared, 1.
  int SetType(int type);
  // Frees a text; releases every child of a dict or array (dirty unless the child is volatile).
  // The node becomes TypeNone.
  void ClearValue();
  // An integer holding value stays as it is; anything else becomes that integer, dirty.
  void SetInteger(int value);
  // Becomes a string holding a copy of the zero-terminated text (null is the empty text), dirty.
  void SetString(const char* text);
  // Length 0 takes the whole zero-terminated text. string: appends; bool: 1 when the text starts
  // with "true" in any case, else 0; integer: strtol with base 0 (sign, "0x", leading "0" octal),
  // clamped to 32 bits; real: sscanf "%f" (no number leaves the value); data: replaced by exactly
  // these bytes; none, dict, array: unchanged. Dirty in every case.
  void AppendText(const char* text, int length);

  // The value of a bool (0 or 1), integer or real node; 0 for other types. A real gives its
  // integer part, or INT_MIN when it lies outside the int range or is not a number.
  bool GetBool() const;
  int GetInteger() const;
  float GetReal() const;
  // The text of a string or data node; "" for other types and empty texts.
  const char* GetText() const;
  int GetTextLength() const;

  // Dicts and arrays only: appends child (which gains a reference and this container).
  void AddChild(XNode* child);
  // Dicts and arrays only: takes child out of its first slot and releases it.
  void RemoveChild(XNode* child);
  // Arrays only: puts item (non-null) at index, growing the array as needed; an item already
  // there is released.
  void SetArrayItem(unsigned index, XNode* item);
  // Arrays only: growing adds empty (null) slots, shrinking releases the items of the cut slots.
  void SetArrayCount(unsigned count);
  // Dicts and arrays: with includeVolatile the number of slots, else the non-volatile children;
  // other types 0.
  int CountChildren(bool includeVolatile) const;
  // The child in slot index of a dict or array (null for an empty slot or another type).
  XNode* GetChild(unsigned index) const;
  // The containers holding this node.
  int GetContainerCount() const { return m_containerCount; }

  // Sets dirty here and upwards, unless the node is already dirty or volatile.
  void MarkDirty();
  // Clears dirty here and everywhere below.
  void ClearDirty();

  // Resolves a path of names separated by "." and decimal indices in "[" "]" ("Window.Sizes[2].Width")
  // below this node. Null or empty path: this node. Without a create flag a missing node gives
  // null; with one, missing names become new nodes and missing indices new dicts. An index that
  // does not fit in 32 bits resolves to nothing, and an empty array slot is never filled.
  XNode* Find(const char* path, int flags);

  // Writes this node and its subtree; answers the sink's error code.
  int Write(Output& sink, int flags) const;
  // Writes the whole document (flags | WriteDocument) to the file, with Windows line ends. The
  // bytes go to a temporary file in the same folder that then replaces the file, so a failure on
  // the way leaves the old file whole. 0, or the run time's errno of the failed step (5 when it
  // gives none), or the sink's error.
  int WriteFile(const char* path, int flags) const;

  // Builds a tree from text (length 0: zero-terminated). The new root, owned by the caller, or
  // null when the text is not a document this reader accepts: expat refuses it, it is nested too
  // deeply, it declares entities or it is longer than MaxDocumentBytes. A failure is written to
  // the standard error stream as "name:line: message" (name "XML Load Error" when null) and, when
  // errorNode is given, stored in it as the string 'XML Load Error "message" line N'.
  static XNode* Parse(const char* text, int length, const char* name, XNode* errorNode);
  // Reads the whole file (UTF-8 path) and parses it; null when it cannot be read or parsed.
  static XNode* LoadFile(const char* path, XNode* errorNode);

 private:
  struct TextBlock;
  struct ChildBlock;
  class Reader;

  static XNode* ParseBounded(const char* text, size_t length, const char* name, XNode* errorNode);

  // The slots of a dict or array (0 and null for other types).
  uint32_t ChildSlots() const;
  XNode** Children() const;
  void AppendChildSlot(XNode* child);
  void RemoveSlot(uint32_t index);
  XNode* FindChild(const char* name, size_t length) const;
  bool NameEquals(const char* name, size_t length, int32_t hash) const;
  // Whether this node is node itself or lies somewhere below it: adding node here would make a
  // cycle.
  bool IsWithin(const XNode* node) const;
  // Adds container to the container list and counts the holding.
  void AddContainer(XNode* container);
  void RemoveContainer(XNode* container);
  // One holding fewer; the last one destroys the node.
  void ReleaseHolding();
  // Takes the child in slot index out of the list and releases it; dirty unless it is volatile.
  void ReleaseSlot(uint32_t index);
  // The opening visit of the writer's walk at level; true when the walk descends into children.
  bool WriteOpening(Output& sink, int flags, int level, bool inArray) const;

  int32_t m_refCount = 0;
  int32_t m_containerCount = 0;
  XNode** m_containers = nullptr;
  uint32_t m_flags = 0;
  TextBlock* m_name = nullptr;
  int32_t m_nameHash = 0;
  // By type: a text block (string, data), a child block (dict, array), the integer, the real or
  // the bool in its first byte; zero for none.
  union Value {
    TextBlock* text;
    ChildBlock* children;
    int32_t integer;
    float real;
    uint8_t boolean;
  } m_value{};
};

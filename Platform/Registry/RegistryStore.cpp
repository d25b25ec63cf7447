/*
 * Keeps the registry as a tree of shared Key nodes under root_, with every public method taking
 * mutex_ and passing the work to the helpers in the unnamed namespace. BeginWalk first checks a
 * path and splits it, then OpenIn or CreateIn walks it one component at a time, matching children
 * by their upper-cased names. Reset and Load build a new tree from BaselineTree and swap it in
 * through ReplaceRoot, which marks every old key deleted so that KeyRefs still held elsewhere
 * answer KeyDeleted. Save and Load share a line-based text format, and Dump renders a subtree as
 * readable text.
 */
#include "Platform/Registry/RegistryStore.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Registry/RegistryTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace Platform::Registry {

// A node of the tree: children are owned through subKeys, while parent is a plain back pointer
// that PathIn follows.
class Key {
 public:
  // The name in the case it was created with; only the key of the parent's subKeys map is
  // upper-cased.
  std::u16string name;
  Key* parent = nullptr;  // null for the root; not followed once deleted
  bool deleted = false;
  std::map<std::u16string, KeyRef> subKeys;  // by upper-case name, which is the enumeration order
  std::vector<Value> values;                 // in the order they were first set
};

namespace {

// The longest component SplitPath accepts, counted in UTF-16 units: 255 passes and 256 is refused.
constexpr size_t MaxKeyNameLength = 255;
constexpr std::u16string_view RootName = u"Registry";
// The first line of a saved file; Load refuses a file whose first line differs from it in any way.
constexpr std::string_view FileHeader = "Kestrel registry 1";

// Components of a path; none when one of them is empty or longer than a key name may be.
std::optional<std::vector<std::u16string_view>> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  // An empty path has no components, so it names the key the walk starts from.
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    auto part = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (part.empty() || part.size() > MaxKeyNameLength) return std::nullopt;
    parts.push_back(part);
    if (end == std::u16string_view::npos) return parts;
    start = end + 1;
  }
}

// A checked path: the key to start at and the components still to walk below it.
struct Walk {
  KeyRef start;
  std::vector<std::u16string_view> parts;
};

// With a base, path is relative and may not start with a backslash, since that gives an empty
// first part. Without a base, path must be absolute and its first part must be Registry in any
// case.
Result BeginWalk(const KeyRef& root, const KeyRef& base, std::u16string_view path, Walk* walk) {
  if (base) {
    if (base->deleted) return Result::KeyDeleted;
    auto parts = SplitPath(path);
    if (!parts) return Result::InvalidName;
    *walk = {base, std::move(*parts)};
    return Result::Success;
  }
  if (path.empty() || path.front() != u'\\') return Result::InvalidName;
  auto parts = SplitPath(path.substr(1));
  if (!parts) return Result::InvalidName;
  // A well-formed absolute path outside the tree answers NotFound rather than InvalidName;
  // \Device\Machine fails here.
  if (parts->empty() || !EqualIgnoringCase(parts->front(), RootName)) return Result::NotFound;
  // The Registry part names the root itself, so it is removed and the walk starts at the root.
  parts->erase(parts->begin());
  *walk = {root, std::move(*parts)};
  return Result::Success;
}

// Looks the child up by its folded name, which is how AddChild stored it; null when absent.
KeyRef FindChild(const Key& key, std::u16string_view name) {
  auto found = key.subKeys.find(UpperCased(name));
  return found == key.subKeys.end() ? nullptr : found->second;
}

// Keyed by the folded name, the map holds one child per name whatever its case; the caller in this
// file looks the name up with FindChild first.
KeyRef AddChild(Key& key, std::u16string_view name) {
  auto child = std::make_shared<Key>();
  child->name = name;
  child->parent = &key;
  key.subKeys.emplace(UpperCased(name), child);
  return child;
}

// Walks existing keys only; any missing component answers NotFound and leaves *key untouched.
Result OpenIn(const KeyRef& root, const KeyRef& base, std::u16string_view path, KeyRef* key) {
  Walk walk;
  if (auto result = BeginWalk(root, base, path, &walk); result != Result::Success) return result;
  KeyRef current = walk.start;
  for (auto part : walk.parts) {
    current = FindChild(*current, part);
    if (!current) return Result::NotFound;
  }
  *key = current;
  return Result::Success;
}

// Walks like OpenIn but adds missing keys. On NotFound nothing has been added, because
// LastComponent refuses before creating anything and WholePath never refuses during the walk.
Result CreateIn(const KeyRef& root, const KeyRef& base, std::u16string_view path, CreateMode mode, KeyRef* key,
                bool* created) {
  Walk walk;
  if (auto result = BeginWalk(root, base, path, &walk); result != Result::Success) return result;
  KeyRef current = walk.start;
  bool lastCreated = false;
  for (size_t i = 0; i < walk.parts.size(); ++i) {
    KeyRef child = FindChild(*current, walk.parts[i]);
    bool last = i + 1 == walk.parts.size();
    if (!child) {
      if (mode == CreateMode::LastComponent && !last) return Result::NotFound;
      child = AddChild(*current, walk.parts[i]);
      // Only a new last key counts: A\B with both keys missing sets it to true, while an existing
      // B leaves it false.
      lastCreated = last;
    }
    current = child;
  }
  *key = current;
  if (created) *created = lastCreated;
  return Result::Success;
}

// A linear search that compares names without regard to case, so SetValue on ALPHA finds Alpha.
std::vector<Value>::iterator FindValue(Key& key, std::u16string_view name) {
  return std::find_if(key.values.begin(), key.values.end(),
                      [&](const Value& v) { return EqualIgnoringCase(v.name, name); });
}

// Rejects only a null key; each caller checks deleted itself so that it can answer KeyDeleted.
Key& Live(const KeyRef& key, const char* caller) {
  PLATFORM_CHECK(key != nullptr, "%s: null key", caller);
  return *key;
}

// Collects names from the key up through its parents, then joins them from the root down, so the
// root's name gives every path its leading \Registry.
std::u16string PathIn(const Key& key) {
  std::vector<const std::u16string*> names;
  for (const Key* k = &key; k; k = k->parent) names.push_back(&k->name);
  std::u16string path;
  // Each name gets a leading backslash: root then Machine yields \Registry\Machine.
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += u"\\" + **it;
  return path;
}

// Flags the whole subtree, because a handle may hold any key in it, not only the root.
void MarkDeleted(Key& key) {
  key.deleted = true;
  for (auto& [folded, child] : key.subKeys) MarkDeleted(*child);
}

// A fresh root named Registry with the keys every machine starts with. It is built from absolute
// paths, so intermediate keys such as Machine and System come along.
KeyRef BaselineTree() {
  auto root = std::make_shared<Key>();
  root->name = RootName;
  const std::u16string paths[] = {
      u"\\Registry\\Machine\\Software\\Classes",
      u"\\Registry\\Machine\\Software\\Wow6432Node",
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories",
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Services",
      std::u16string(CurrentUserPath) + u"\\Software",
  };
  for (const auto& path : paths) {
    KeyRef key;
    Result result = CreateIn(root, nullptr, path, CreateMode::WholePath, &key, nullptr);
    PLATFORM_CHECK(result == Result::Success, "registry baseline key %s refused", ToUtf8(path).c_str());
  }
  return root;
}

// ---- Dump text ----

std::string HexBytes(std::span<const BYTE> data) {
  // Upper-case hex bytes separated by single spaces: {0x00, 0xAB} gives 00 AB, and empty data
  // gives an empty string.
  std::string text;
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
    text += byte;
  }
  return text;
}

// Escapes the UTF-8 form byte by byte. A quote or backslash gets a backslash, control bytes and
// DEL become \xNN (a newline becomes \x0A), and bytes from 0x80 up pass through, so non-ASCII text
// stays UTF-8.
std::string Quoted(std::u16string_view text) {
  std::string quoted = "\"";
  char escape[8];
  for (char c : ToUtf8(text)) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Reads the bytes as UTF-16 units in host order. An odd last byte is dropped, which is why both
// callers refuse odd sizes first.
std::u16string Units(const std::vector<BYTE>& data) {
  std::u16string units(data.size() / 2, u'\0');
  // An empty value has no data pointer at all, which memcpy must not be given.
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
  return units;
}

// A string value shown as text when it is exactly one terminated string.
std::optional<std::string> StringText(const std::vector<BYTE>& data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units = Units(data);
  // The terminator is required: {0x41, 0x00} is the single unit A with none, so it is shown as
  // hex.
  if (units.empty() || units.back() != u'\0') return std::nullopt;
  units.pop_back();
  // A null inside the string means more than one string, which is not shown as text.
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  return Quoted(units);
}

// A string list shown as its quoted strings when it is well formed: terminated strings followed by
// an empty one (a lone terminator is the empty list).
std::optional<std::string> MultiStringText(const std::vector<BYTE>& data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units = Units(data);
  if (units == std::u16string(1, u'\0')) return std::string("(empty)");
  // Two final nulls are required, the last string's terminator and the empty string that ends the
  // list; In\0Out\0\0 qualifies.
  if (units.size() < 2 || units[units.size() - 1] != u'\0' || units[units.size() - 2] != u'\0') return std::nullopt;
  std::string text;
  // Dropping the list's final null leaves each string followed by its own terminator, so the loop
  // can split on nulls.
  std::u16string_view rest(units.data(), units.size() - 1);
  while (!rest.empty()) {
    size_t end = rest.find(u'\0');
    // An empty string before the end would end the list early, so the data is not well formed.
    if (end == 0) return std::nullopt;
    text += (text.empty() ? "" : " ") + Quoted(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return text;
}

std::string TypeName(ULONG type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
  }
  // Unknown types show their decimal number: 0x1234 gives type 4660.
  return "type " + std::to_string(type);
}

// String and number types fall back to hex: when their data has the wrong shape. Other types are
// always plain hex, so an empty REG_BINARY or REG_NONE value has no data text at all.
std::string DataText(const Value& value) {
  char number[48];
  std::optional<std::string> text;
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      text = StringText(value.data);
      break;
    case REG_MULTI_SZ:
      text = MultiStringText(value.data);
      break;
    case REG_DWORD:
      // Only exactly four bytes read as a DWORD; two bytes show as hex:01 02.
      if (value.data.size() == sizeof(DWORD)) {
        DWORD word;
        std::memcpy(&word, value.data.data(), sizeof word);
        std::snprintf(number, sizeof number, "0x%08X (%u)", word, word);
        text = number;
      }
      break;
    case REG_QWORD:
      if (value.data.size() == sizeof(ULONGLONG)) {
        ULONGLONG word;
        std::memcpy(&word, value.data.data(), sizeof word);
        std::snprintf(number, sizeof number, "0x%016llX (%llu)", static_cast<unsigned long long>(word),
                      static_cast<unsigned long long>(word));
        text = number;
      }
      break;
    default:
      return HexBytes(value.data);
  }
  return text ? *text : "hex:" + HexBytes(value.data);
}

// Content at depth 0 is indented two spaces and each deeper level two more. A key's values come
// before its sub-keys, which recurse in map order.
void DumpKey(const Key& key, size_t depth, std::string* out) {
  std::string indent(2 * (depth + 1), ' ');
  for (const auto& value : key.values) {
    // An empty data text also drops the separating space, giving lines such as "3" REG_BINARY.
    std::string data = DataText(value);
    *out += indent + (value.name.empty() ? "(Default)" : Quoted(value.name)) + " " + TypeName(value.type) +
            (data.empty() ? "" : " " + data) + "\n";
  }
  for (const auto& [folded, child] : key.subKeys) {
    *out += indent + ToUtf8(child->name) + "\n";
    DumpKey(*child, depth + 1, out);
  }
}

// ---- File format: a header line, then "key <path>" lines in tree order, each followed by its
// "value <type> <hex data or -> <name>" lines. Names are UTF-8 with '%', control characters and
// DEL written as %XX, so every line stays one line.

std::string EscapedName(std::u16string_view name) {
  // Works on the UTF-8 form so a name stays on one line and decodes unambiguously: '%' becomes %25
  // and a newline %0A. Spaces pass through because the name is the last field of a value line, and
  // the path fills the rest of a key line.
  std::string escaped;
  char code[4];
  for (char c : ToUtf8(name)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses EscapedName. A '%' without two hex digits after it, such as %G1 or a trailing %4,
// refuses the whole name.
std::optional<std::u16string> UnescapedName(std::string_view text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      utf8 += text[i];
      continue;
    }
    // Two more characters must follow the '%', so i + 2 must still lie inside the text.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    utf8 += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return ToUtf16(utf8);
}

// Lower-case hex with no separators. Empty data is written as -, so the field is never empty and
// the line still splits into type, data and name.
std::string HexData(const std::vector<BYTE>& data) {
  if (data.empty()) return "-";
  std::string text;
  char byte[3];
  for (BYTE b : data) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

std::optional<std::vector<BYTE>> ParsedHexData(std::string_view text) {
  std::vector<BYTE> data;
  if (text == "-") return data;
  // An empty or odd-length field fails, such as the seven digits 0100000.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    data.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return data;
}

// The key's line and values, then its sub-keys; the root's line too, since values may sit there.
void SaveKey(const Key& key, std::ostream& out) {
  // The path also passes through EscapedName, so a key whose name holds % or a newline survives
  // the round trip.
  out << "key " << EscapedName(PathIn(key)) << '\n';
  for (const auto& value : key.values) {
    out << "value " << value.type << ' ' << HexData(value.data) << ' ' << EscapedName(value.name) << '\n';
  }
  // Children follow in folded-name order, so each parent's key line comes before the key lines of
  // its children.
  for (const auto& [folded, child] : key.subKeys) SaveKey(*child, out);
}

std::optional<ULONG> ParsedType(std::string_view text) {
  // More than ten digits cannot fit in 32 bits; the 64-bit sum then catches 4294967296, which has
  // ten digits but is one too large.
  if (text.empty() || text.size() > 10) return std::nullopt;
  ULONGLONG type = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    type = type * 10 + static_cast<ULONGLONG>(c - '0');
  }
  if (type > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<ULONG>(type);
}

// Applies one line to the tree being loaded. A key line creates the key with all its parents and
// makes it current, and a value line adds to the current key; false refuses the whole file.
bool LoadLine(const KeyRef& root, std::string_view line, KeyRef* current) {
  if (line.empty()) return true;
  if (line.starts_with("key ")) {
    auto path = UnescapedName(line.substr(4));
    // No base is given, so the path must be absolute, and Registry\Relative is refused.
    return path && CreateIn(root, nullptr, *path, CreateMode::WholePath, current, nullptr) == Result::Success;
  }
  // A value line before any key line has no key to go to.
  if (!line.starts_with("value ") || !*current) return false;
  line.remove_prefix(6);
  size_t typeEnd = line.find(' ');
  if (typeEnd == std::string_view::npos) return false;
  // Only the first two spaces split fields, so a name may itself contain spaces.
  size_t dataEnd = line.find(' ', typeEnd + 1);
  if (dataEnd == std::string_view::npos) return false;
  auto type = ParsedType(line.substr(0, typeEnd));
  auto data = ParsedHexData(line.substr(typeEnd + 1, dataEnd - typeEnd - 1));
  auto name = UnescapedName(line.substr(dataEnd + 1));
  if (!type || !data || !name) return false;
  Key& key = **current;
  auto existing = FindValue(key, *name);
  // Save never writes two values whose names match without regard to case, so such a pair is
  // refused as damage.
  if (existing != key.values.end()) return false;
  key.values.push_back({std::move(*name), *type, std::move(*data)});
  return true;
}

}  // namespace

// A function-local static, built on the first call with the baseline tree.
RegistryStore& RegistryStore::Instance() {
  static RegistryStore store;
  return store;
}

RegistryStore::RegistryStore() : root_(BaselineTree()) {}

RegistryStore::~RegistryStore() = default;

Result RegistryStore::Open(const KeyRef& base, std::u16string_view path, KeyRef* key) const {
  std::lock_guard lock(mutex_);
  return OpenIn(root_, base, path, key);
}

Result RegistryStore::Create(const KeyRef& base, std::u16string_view path, CreateMode mode, KeyRef* key,
                             bool* created) {
  std::lock_guard lock(mutex_);
  return CreateIn(root_, base, path, mode, key, created);
}

// Replacing in place keeps the value's position in the enumeration order and the name case it was
// first set with.
Result RegistryStore::SetValue(const KeyRef& key, std::u16string_view name, ULONG type, std::span<const BYTE> data) {
  std::lock_guard lock(mutex_);
  Key& k = Live(key, "SetValue");
  if (k.deleted) return Result::KeyDeleted;
  auto existing = FindValue(k, name);
  if (existing == k.values.end()) {
    k.values.push_back({std::u16string(name), type, {data.begin(), data.end()}});
    return Result::Success;
  }
  existing->type = type;
  existing->data.assign(data.begin(), data.end());
  return Result::Success;
}

Result RegistryStore::QueryValue(const KeyRef& key, std::u16string_view name, Value* value) const {
  std::lock_guard lock(mutex_);
  Key& k = Live(key, "QueryValue");
  if (k.deleted) return Result::KeyDeleted;
  auto found = FindValue(k, name);
  if (found == k.values.end()) return Result::NotFound;
  *value = *found;
  return Result::Success;
}

Result RegistryStore::DeleteValue(const KeyRef& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Key& k = Live(key, "DeleteValue");
  if (k.deleted) return Result::KeyDeleted;
  auto found = FindValue(k, name);
  if (found == k.values.end()) return Result::NotFound;
  // Erasing shifts the later values up, keeping the first-set order of the rest.
  k.values.erase(found);
  return Result::Success;
}

Result RegistryStore::SubKeyNames(const KeyRef& key, std::vector<std::u16string>* names) const {
  std::lock_guard lock(mutex_);
  const Key& k = Live(key, "SubKeyNames");
  if (k.deleted) return Result::KeyDeleted;
  names->clear();
  for (const auto& [folded, child] : k.subKeys) names->push_back(child->name);
  return Result::Success;
}

// Copies the values out so callers can read them after the lock is released.
Result RegistryStore::Values(const KeyRef& key, std::vector<Value>* values) const {
  std::lock_guard lock(mutex_);
  const Key& k = Live(key, "Values");
  if (k.deleted) return Result::KeyDeleted;
  *values = k.values;
  return Result::Success;
}

Result RegistryStore::PathOf(const KeyRef& key, std::u16string* path) const {
  std::lock_guard lock(mutex_);
  const Key& k = Live(key, "PathOf");
  if (k.deleted) return Result::KeyDeleted;
  *path = PathIn(k);
  return Result::Success;
}

// Only absolute paths are dumped; any error, from a malformed path to a missing key, gives an
// empty string.
std::string RegistryStore::Dump(std::u16string_view path) const {
  std::lock_guard lock(mutex_);
  KeyRef key;
  if (OpenIn(root_, nullptr, path, &key) != Result::Success) return {};
  std::string out = ToUtf8(PathIn(*key)) + "\n";
  DumpKey(*key, 0, &out);
  return out;
}

void RegistryStore::Reset() {
  // ReplaceRoot takes the lock itself, so the flag is set under a second, separate lock.
  ReplaceRoot(BaselineTree());
  std::lock_guard lock(mutex_);
  wasReset_ = true;
}

bool RegistryStore::WasReset() const {
  std::lock_guard lock(mutex_);
  return wasReset_;
}

// The tree is rendered into memory under the lock, so the file work below runs without holding
// mutex_.
bool RegistryStore::Save(const std::filesystem::path& file) const {
  std::ostringstream text;
  text << FileHeader << '\n';
  {
    std::lock_guard lock(mutex_);
    SaveKey(*root_, text);
  }
  std::error_code error;
  // error stays clear when there is no parent path to create, so a bare file name goes ahead.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  std::filesystem::path temporary = file;
  // The temporary file sits next to the target (registry.txt becomes registry.txt.tmp), so the
  // rename stays within one folder.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    // Checking after close also catches a failed flush of the buffered text.
    if (!out) return false;
  }
  // rename replaces an existing target, so the file holds either the old text or the new text.
  std::filesystem::rename(temporary, file, error);
  return !error;
}

// Everything is built into a separate root and swapped in only at the end, so any refused line or
// read error leaves root_ and its held keys untouched.
bool RegistryStore::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // A missing file, an empty one or a wrong first line all answer false before anything is built.
  if (!in || !std::getline(in, line) || line != FileHeader) return false;
  KeyRef root = BaselineTree();
  KeyRef current;
  while (std::getline(in, line)) {
    if (!LoadLine(root, line, &current)) return false;
  }
  // getline stops both at the end of the file and on a read error; bad() tells the two apart.
  if (in.bad()) return false;
  ReplaceRoot(std::move(root));
  return true;
}

// Held KeyRefs keep the old nodes alive, so marking them deleted is what makes them answer
// KeyDeleted instead of acting on a detached tree.
void RegistryStore::ReplaceRoot(KeyRef root) {
  std::lock_guard lock(mutex_);
  MarkDeleted(*root_);
  root_ = std::move(root);
}

// Each store call takes its own lock, so the copy is not one atomic step in either store. Sub-keys
// are reached by rebuilding their absolute paths from the stored names.
void CopyKey(const RegistryStore& from, RegistryStore& to, const std::u16string& path) {
  KeyRef source;
  if (from.Open(nullptr, path, &source) != Result::Success) return;
  KeyRef target;
  if (to.Create(nullptr, path, CreateMode::WholePath, &target, nullptr) != Result::Success) return;
  std::vector<Value> values;
  from.Values(source, &values);
  for (const auto& value : values) to.SetValue(target, value.name, value.type, value.data);
  std::vector<std::u16string> names;
  from.SubKeyNames(source, &names);
  for (const std::u16string& name : names) CopyKey(from, to, path + u"\\" + name);
}

}  // namespace Platform::Registry

// Saved registries (the machine hive and the MFC profiles of a Windows root are such files):
// RegistryStore::Load, Save, Load. Every key and value that loaded survives the round trip exactly,
// and the readable dump of the tree stays the same.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Base/Utf.h"
#include "Platform/Registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Platform::Registry;

// Made once per process by LLVMFuzzerInitialize; each input overwrites the same two files inside
// it.
std::filesystem::path folder;

// Every key below `key` with its values, in enumeration order, as comparable text.
void Snapshot(const RegistryStore& store, const KeyRef& key, std::vector<std::string>* lines) {
  // Depth-first: the key's path, then one line per value, then each sub-key's whole subtree in
  // SubKeyNames order. Two stores give equal vectors only if names, order, types and data all
  // match.
  std::u16string path;
  FUZZ_CHECK(store.PathOf(key, &path) == Result::Success, "a live key has no path");
  lines->push_back("key " + Platform::ToUtf8(path));
  std::vector<Value> values;
  FUZZ_CHECK(store.Values(key, &values) == Result::Success, "a live key has no values");
  for (const Value& value : values) {
    // Names and data are written as comma-separated decimal units and bytes, so zero units,
    // unpaired surrogates and binary data compare exactly instead of passing through a text
    // conversion. Example: type 1, name u"A", bytes {0,7} gives "value 1 65, 0,7,".
    std::string line = "value " + std::to_string(value.type) + " ";
    for (char16_t unit : value.name) line += std::to_string(unit) + ",";
    line += " ";
    for (BYTE byte : value.data) line += std::to_string(byte) + ",";
    lines->push_back(line);
  }
  std::vector<std::u16string> names;
  FUZZ_CHECK(store.SubKeyNames(key, &names) == Result::Success, "a live key has no sub-key list");
  for (const std::u16string& name : names) {
    KeyRef child;
    FUZZ_CHECK(store.Open(key, name, &child) == Result::Success, "a listed sub-key does not open");
    Snapshot(store, child, lines);
  }
}

// The walk starts at the absolute "\\Registry" key, opened with a null parent.
std::vector<std::string> Snapshot(const RegistryStore& store) {
  KeyRef root;
  FUZZ_CHECK(store.Open(nullptr, u"\\Registry", &root) == Result::Success, "no root key");
  std::vector<std::string> lines;
  Snapshot(store, root, &lines);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = Fuzz::MakeScratchFolder("registry");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path input = folder / "input.txt";
  const std::filesystem::path saved = folder / "saved.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load reads it.
  std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
  RegistryStore loaded;
  // Input the store refuses is dropped unchecked; only files that load are tested for the round
  // trip.
  if (!loaded.Load(input)) return 0;
  const std::vector<std::string> before = Snapshot(loaded);
  const std::string dump = loaded.Dump(u"\\Registry");
  FUZZ_CHECK(loaded.Save(saved), "a loaded registry could not be saved");
  RegistryStore reloaded;
  FUZZ_CHECK(reloaded.Load(saved), "the store refused the file it saved");
  const std::vector<std::string> after = Snapshot(reloaded);
  // Runs to the longer of the two vectors and pads the shorter with "(nothing)". A key or value
  // that is added or dropped is then reported at the first line where the two differ.
  for (size_t i = 0; i < before.size() || i < after.size(); ++i) {
    const std::string was = i < before.size() ? before[i] : "(nothing)";
    const std::string now = i < after.size() ? after[i] : "(nothing)";
    FUZZ_CHECK(was == now, "line %zu changed on the round trip: %s became %s", i, was.c_str(), now.c_str());
  }
  FUZZ_CHECK(reloaded.Dump(u"\\Registry") == dump, "the dump changed on the round trip");
  return 0;
}

// The settings manager's interface: settings files (XML property lists, see XNode.h) opened once
// each, read and written by key paths, written back when they close.
//
// Keys are wide strings converted to UTF-8 and put after the file's key root (its settings
// version with "." made "_", then "."), so with version "1_0_0" the key "CurrentSkinIndex" is the
// path "1_0_0.CurrentSkinIndex". Keys may use "." and "[n]" to reach deeper dicts and arrays and
// compare ignoring ASCII case. Reads never create nodes; writes create what is missing.
//
// Results: 0 success; 1 Open found the file open already; -1 failure (missing key, wrong type,
// index out of range, a document that cannot be made, a failed write); -3 a handle that is not
// open, with nothing changed: not even the out-values of the reads, which keep what the caller
// put there. Null out-pointers are caller bugs (std::invalid_argument). Used from the
// user-interface thread only.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class IIniFileManager {
 public:
  using String = StringT<WCHAR, char>;

  // What Open hands out: the address of the open file's record. Callers only pass it back.
  class FileHandle {
   protected:
    FileHandle() = default;
    ~FileHandle() = default;
  };
  using Handle = FileHandle*;

  static constexpr int ResultOk = 0;
  static constexpr int ResultAlreadyOpen = 1;
  static constexpr int ResultFailed = -1;
  static constexpr int ResultUnknownHandle = -3;

  // Called once after creation; the text is not used. 0.
  virtual int Initialize(const String& text) = 0;
  // Closes every file, the last opened first, writing each changed one (failures are not
  // reported). 0.
  virtual int CloseAll() = 0;
  // Opens the file at path, or finds it open already (1, same handle, nothing read again). A
  // missing or unreadable file starts a new document holding only the application name, which
  // reaches the disk after the first change. *handle is null on failure (-1).
  virtual int Open(const String& path, const String& settingsVersion, const String& applicationName,
                   Handle* handle) = 0;
  // Writes a changed document to its file: 0 (also when unchanged), -1 with the changes kept, -3.
  virtual int Save(Handle handle) = 0;
  // Whether the key names a node; false for a handle that is not open.
  virtual bool HasKey(Handle handle, const String& key) = 0;
  // Saves first when asked (and answers that result), then closes the file whatever it gave.
  virtual int Close(Handle handle, bool save) = 0;
  // *value = defaultValue, then the key's value when it exists: a bool 0 or 1, an integer, a real
  // truncated toward zero, 0 for other types.
  virtual int GetInt(Handle handle, const String& key, int defaultValue, int* value) = 0;
  // Makes the key an integer holding value.
  virtual int SetInt(Handle handle, const String& key, int value) = 0;
  // *value = defaultValue, then the key's text when it exists: a string's or data's text, the
  // empty string for other types.
  virtual int GetString(Handle handle, const String& key, String defaultValue, String* value) = 0;
  // Makes the key a string holding value (any old value is discarded).
  virtual int SetString(Handle handle, const String& key, String value) = 0;
  // The number of children of a dict or array (0 for other nodes); the empty key names the
  // key-root dict. -1 for a missing key.
  virtual int GetChildCount(Handle handle, const String& key, int* count) = 0;
  // The name of child index of a dict or array (empty when it has none); -1 when there is none.
  virtual int GetChildName(Handle handle, const String& key, int index, String* name) = 0;
  // The slot count of an array; -1 for a missing key or another type.
  virtual int GetArrayCount(Handle handle, const String& key, int* count) = 0;
  // Makes the key an array of count slots (an array keeps its items, anything else becomes empty)
  // and fills every empty slot with an empty string. A negative count is refused (-1).
  virtual int SetArrayCount(Handle handle, const String& key, int count) = 0;
  // The text of array item index; -1 when the key is no array or the item is missing.
  virtual int GetArrayString(Handle handle, const String& key, int index, String* value) = 0;
  // Makes item index of the array at key a string holding value, growing the array as needed. A
  // negative index is refused (-1).
  virtual int SetArrayString(Handle handle, const String& key, int index, String value) = 0;
  // Removes item index of the array at key; -1 when there is no such item.
  virtual int RemoveArrayItem(Handle handle, const String& key, int index) = 0;

 protected:
  // Not deleted through the interface.
  ~IIniFileManager() = default;
};

}  // namespace Qv

// The settings manager's implementation: the list of open settings files, each a record with its
// path, key root, document and dirty flag. Handles are the records' addresses, looked up in the
// list (last opened first) before any use, so a stale or foreign handle is answered with -3 and
// never followed.
//
// Documents live in memory while the program runs; Save, Close with save and CloseAll write them.
// A file is written to a temporary file beside it that then replaces it (XNode::WriteFile), so a
// failed save leaves the old settings whole. The destructor frees only the list: the owner runs
// CloseAll first.
#pragma once

#include "Device/QvFramework/Utilities/Storage/IIniFileManager.h"

namespace Qv {

class CIniFileManagerProxy : public IIniFileManager {
 public:
  CIniFileManagerProxy();
  CIniFileManagerProxy(const CIniFileManagerProxy&) = delete;
  CIniFileManagerProxy& operator=(const CIniFileManagerProxy&) = delete;

  int Initialize(const String& text) override;
  int CloseAll() override;
  int Open(const String& path, const String& settingsVersion, const String& applicationName,
           Handle* handle) override;
  int Save(Handle handle) override;
  bool HasKey(Handle handle, const String& key) override;
  int Close(Handle handle, bool save) override;
  int GetInt(Handle handle, const String& key, int defaultValue, int* value) override;
  int SetInt(Handle handle, const String& key, int value) override;
  int GetString(Handle handle, const String& key, String defaultValue, String* value) override;
  int SetString(Handle handle, const String& key, String value) override;
  int GetChildCount(Handle handle, const String& key, int* count) override;
  int GetChildName(Handle handle, const String& key, int index, String* name) override;
  int GetArrayCount(Handle handle, const String& key, int* count) override;
  int SetArrayCount(Handle handle, const String& key, int count) override;
  int GetArrayString(Handle handle, const String& key, int index, String* value) override;
  int SetArrayString(Handle handle, const String& key, int index, String value) override;
  int RemoveArrayItem(Handle handle, const String& key, int index) override;
  virtual ~CIniFileManagerProxy();

 private:
  struct MemberData;

  MemberData* m_data;
};

}  // namespace Qv

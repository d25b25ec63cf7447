// The settings manager the application holds: a reference-counted object that creates and owns
// its implementation (CIniFileManagerProxy) and forwards every operation to it unchanged; see
// IIniFileManager.h for what they do. The owner runs CloseAll before it lets the manager go.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/IIniFileManager.h"

namespace Qv {

class LIniFileManager : public IIniFileManager, public virtual LRefCountedObject {
 public:
  LIniFileManager();
  LIniFileManager(const LIniFileManager&) = delete;
  LIniFileManager& operator=(const LIniFileManager&) = delete;
  // Deletes the implementation.
  ~LIniFileManager() override;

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

 private:
  // The implementation, held through the interface; owned.
  IIniFileManager* m_proxy;
};

}  // namespace Qv

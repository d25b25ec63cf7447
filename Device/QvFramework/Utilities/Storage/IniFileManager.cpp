/*
 * Implements the reference-counted settings manager as a thin owner. The constructor creates one
 * CIniFileManagerProxy, each operation passes its arguments straight to it and answers its result,
 * and the destructor deletes it. No state of its own is kept here. Every behaviour therefore comes
 * from the proxy, including the -3 answer for handles that are not open and the exception for null
 * out-pointers.
 */
#include "Device/QvFramework/Utilities/Storage/IniFileManager.h"

#include "Device/QvFramework/Utilities/Storage/IniFileManagerProxy.h"

namespace Qv {

// The proxy exists from construction until destruction, so m_proxy is never null while any
// forwarder can run.
LIniFileManager::LIniFileManager() : m_proxy(new CIniFileManagerProxy) {}

// Nothing here closes or writes open files: changes made since the last save are not written
// unless the owner has run CloseAll first.
LIniFileManager::~LIniFileManager() {
  // The interface has no virtual destructor: the proxy is deleted as what it is.
  delete dynamic_cast<CIniFileManagerProxy*>(m_proxy);
  m_proxy = nullptr;
}

int LIniFileManager::Initialize(const String& text) { return m_proxy->Initialize(text); }

int LIniFileManager::CloseAll() { return m_proxy->CloseAll(); }

// The proxy sets *handle to null before anything else, so a caller can test it after any
// non-throwing failure.
int LIniFileManager::Open(const String& path, const String& settingsVersion, const String& applicationName,
                          Handle* handle) {
  return m_proxy->Open(path, settingsVersion, applicationName, handle);
}

int LIniFileManager::Save(Handle handle) { return m_proxy->Save(handle); }

bool LIniFileManager::HasKey(Handle handle, const String& key) { return m_proxy->HasKey(handle, key); }

int LIniFileManager::Close(Handle handle, bool save) { return m_proxy->Close(handle, save); }

int LIniFileManager::GetInt(Handle handle, const String& key, int defaultValue, int* value) {
  return m_proxy->GetInt(handle, key, defaultValue, value);
}

int LIniFileManager::SetInt(Handle handle, const String& key, int value) { return m_proxy->SetInt(handle, key, value); }

// Both strings are taken by value here and again by the proxy, so the caller's default is never
// touched.
int LIniFileManager::GetString(Handle handle, const String& key, String defaultValue, String* value) {
  return m_proxy->GetString(handle, key, defaultValue, value);
}

int LIniFileManager::SetString(Handle handle, const String& key, String value) {
  return m_proxy->SetString(handle, key, value);
}

int LIniFileManager::GetChildCount(Handle handle, const String& key, int* count) {
  return m_proxy->GetChildCount(handle, key, count);
}

int LIniFileManager::GetChildName(Handle handle, const String& key, int index, String* name) {
  return m_proxy->GetChildName(handle, key, index, name);
}

int LIniFileManager::GetArrayCount(Handle handle, const String& key, int* count) {
  return m_proxy->GetArrayCount(handle, key, count);
}

int LIniFileManager::SetArrayCount(Handle handle, const String& key, int count) {
  return m_proxy->SetArrayCount(handle, key, count);
}

int LIniFileManager::GetArrayString(Handle handle, const String& key, int index, String* value) {
  return m_proxy->GetArrayString(handle, key, index, value);
}

int LIniFileManager::SetArrayString(Handle handle, const String& key, int index, String value) {
  return m_proxy->SetArrayString(handle, key, index, value);
}

int LIniFileManager::RemoveArrayItem(Handle handle, const String& key, int index) {
  return m_proxy->RemoveArrayItem(handle, key, index);
}

}  // namespace Qv

// A hot-key table: key codes bound to notification names, and a matching key turned into that
// notification, handed to the receiver given at construction (a queue's posting receiver, so the
// notification arrives at idle time). The application, each root window and controls with hot keys
// of their own keep one.
//
// A key is bound to at most one name per table, so the search order never changes a result; a
// name may hold several keys. UI thread only; no lock.
#pragma once

#include "Device/QvFramework/Notification/NotificationReceiver.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Device/QvFramework/Window/KeyCode.h"

#include <map>

namespace Qv {

class LGlobalHotKeyManager : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  explicit LGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver);

  // Binds the key texts of the entries whose ids begin with prefix and "." to the names after the
  // ids' last "."; entries are taken in id order and a refused one does not stop the rest.
  // E_INVALIDARG for a null table, else 0.
  QVRESULT LoadHotKeys(const ConstRCPtr<LStringTable>& table, const String& prefix);
  // E_INVALIDARG when a name holds an equal key already or the name is empty; else 0.
  QVRESULT AddHotKey(const KeyCode& key, const WCHAR* name);
  bool HasHotKey(const WCHAR* name) const;
  // Who gets the notifications of the keys.
  const RCPtr<LNotificationReceiver>& GetReceiver() const { return m_receiver; }
  // Unbinds every key.
  void Clear() { m_table.clear(); }
  // True when no key is bound.
  bool IsEmpty() const { return m_table.empty(); }
  // The name's keys in the order of adding; empty for an unknown or empty name.
  Array<KeyCode> GetHotKeys(const WCHAR* name) const;
  // The name bound to a key equal to `key`; empty when none.
  String FindNotificationForKey(const KeyCode& key) const;
  // 1 when no name is bound to the key. Otherwise 0, and the receiver gets a notification of that
  // name carrying an LKeyParam (the key, flag 1) unless the notification could not be made.
  LONG HandleKey(const KeyCode& key) const;

 private:
  // By interned name: the pointer is the identity.
  std::map<const WCHAR*, Array<KeyCode>> m_table;
  RCPtr<LNotificationReceiver> m_receiver;
};

}  // namespace Qv

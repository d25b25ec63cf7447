/*
 * Loads key bindings from a string table, keeps them under interned notification names, and turns
 * a matching key into a notification for the receiver. AddHotKey refuses a key that is already
 * bound under any name, so each key stays under one name and FindNotificationForKey's search gives
 * one answer.
 */
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {

LGlobalHotKeyManager::LGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver) : m_receiver(receiver) {}

QVRESULT LGlobalHotKeyManager::LoadHotKeys(const ConstRCPtr<LStringTable>& table, const String& prefix) {
  if (!table) return E_INVALIDARG;
  LStringTable::StringPairs entries;
  table->GetStringsWithPrefix(prefix + u".", entries);
  for (ULONG i = 0; i < entries.GetCount(); ++i) {
    const auto& [id, text] = entries.GetAt(i);
    const WCHAR* name = id.GetCString();
    // Keeps only the part after the id's last dot as the name; for example "Keys.Main.Quit" gives
    // "Quit".
    for (const WCHAR* at = name; *at != 0; ++at) {
      if (*at == u'.') name = at + 1;
    }
    const KeyCode key = KeyCode::Parse(text.GetCString());
    // Texts that parse with NoKeyBit set are not bound, and AddHotKey's result is ignored, so one
    // refused entry does not stop the rest.
    if (!(key.code & KeyCode::NoKeyBit)) AddHotKey(key, name);
  }
  return 0;
}

QVRESULT LGlobalHotKeyManager::AddHotKey(const KeyCode& key, const WCHAR* name) {
  if (!FindNotificationForKey(key).IsEmpty()) return E_INVALIDARG;
  const WCHAR* interned = LNotification::InternName(name);
  if (interned == nullptr) return E_INVALIDARG;
  // operator[] creates the name's key list on first use; keys are appended in the order they are
  // added.
  m_table[interned].AddItem(key);
  return 0;
}

bool LGlobalHotKeyManager::HasHotKey(const WCHAR* name) const {
  const WCHAR* interned = LNotification::InternName(name);
  return interned != nullptr && m_table.count(interned) != 0;
}

Array<KeyCode> LGlobalHotKeyManager::GetHotKeys(const WCHAR* name) const {
  const auto found = m_table.find(LNotification::InternName(name));
  return found == m_table.end() ? Array<KeyCode>() : found->second;
}

LGlobalHotKeyManager::String LGlobalHotKeyManager::FindNotificationForKey(const KeyCode& key) const {
  for (const auto& [name, keys] : m_table) {
    // Matches use KeyCode's operator==, which ignores Ctrl and Shift on plain characters.
    for (ULONG i = keys.GetCount(); i-- > 0;) {
      if (keys.GetAt(i) == key) return String(name);
    }
  }
  return String();
}

LONG LGlobalHotKeyManager::HandleKey(const KeyCode& key) const {
  const String name = FindNotificationForKey(key);
  if (name.IsEmpty()) return 1;
  const NotificationRCPtr notification = LNotification::Create(name.GetCString(), RCPtr<LKeyParam>(new LKeyParam(key, 1)));
  if (notification && m_receiver) m_receiver->ReceiveNotification(nullptr, notification);
  return 0;
}

}  // namespace Qv

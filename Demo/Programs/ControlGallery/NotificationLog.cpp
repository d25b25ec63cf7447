/*
 * Registers this client at every control of a tree for each interned notification name, and turns
 * each delivery into one log line. Watch interns the program's names, copies the name table under
 * the notification lock, then hands the copy to RegisterAt, which walks the tree depth first.
 * ReceiveNotification formats the sender, the name, a rounded scroll offset and a list's item
 * pair.
 */
#include "Demo/Programs/ControlGallery/NotificationLog.h"

#include "Demo/Programs/ControlGallery/ControlTreeLog.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"

#include <cmath>
#include <string>

namespace Demo {

void LNotificationLog::Watch(const Qv::RCPtr<Qv::LControl>& top) {
  // Interning first makes the program's names part of the table copied below, beside any names
  // interned before.
  for (const WCHAR* name : Qv::NotificationNames) Qv::LNotification::InternName(name);
  Qv::StringArrayT<WCHAR, char> names;
  {
    // The table is copied under the lock, so registration works from a fixed snapshot.
    const Qv::ScopedLock<Qv::Mutex> lock(Qv::LNotification::GetLock());
    names = Qv::LNotification::GetNameTable();
  }
  RegisterAt(top, names);
}

void LNotificationLog::RegisterAt(const Qv::RCPtr<Qv::LControl>& control, const Qv::StringArrayT<WCHAR, char>& names) {
  const Qv::LNotification::String siblingKey(Qv::NID_SIBLING_KEY);
  for (ULONG index = 0; index < names.GetCount(); ++index) {
    if (names.GetAt(index) == siblingKey) continue;
    RegisterForNotification(control, names.GetAt(index).GetCString());
  }
  const auto& children = control->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    RegisterAt(children.GetAt(index, Qv::LControl::InsertionOrder), names);
  }
}

void LNotificationLog::ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                                           const Qv::ConstNotificationRCPtr& notification) {
  // Null when the distributor is no control; the offset branch is then skipped.
  const auto* sender = dynamic_cast<const Qv::LControl*>(distributor.Get());
  const std::string name = Qv::LNotification::GetName(notification).ToNarrow().GetCString();
  std::string line = "notification " + name + " from " + ControlLabel(sender);
  if (sender != nullptr && name == "NID_SCROLL_OFFSET_CHANGE") {
    const Qv::PointT<double> offset = sender->GetScrollOffset();
    // Offsets are rounded to whole pixels, so 39.6 is logged as 40.
    line += " at " + std::to_string(std::lround(offset.x)) + "," + std::to_string(std::lround(offset.y));
  }
  // Only notifications whose parameter is an item pair add the column and item.
  if (const auto* pair = notification->GetParameterAs<Qv::LMultiColumnListBox::ItemPair>()) {
    line += " with column " + std::to_string(pair->first) + " item " + std::to_string(pair->second);
  }
  m_log.Line(line);
}

}  // namespace Demo

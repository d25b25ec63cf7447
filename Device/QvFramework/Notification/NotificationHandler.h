// Per-class handler tables: how a receiving object routes a notification to a member handler of its
// own class and then on to its base classes.
//
// Each class T that handles notifications (T derives from LNotificationClient) keeps its own table
// in its member mNotificationHandlerRCPtr; a class and each of its base classes that handle
// notifications keep separate tables. The table maps (distributor, interned name) to a member
// handler; the key with a null distributor matches notifications the owner hands to its own
// dispatch without a distributor (menu entries). A class's ReceiveNotification override reads:
//
//   if (mNotificationHandlerRCPtr && mNotificationHandlerRCPtr->Dispatch(distributor, notification)) return;
//   LBase::ReceiveNotification(distributor, notification);
//
// so the base class runs when no entry matched or the handler answered NH_FORWARD_TO_BASE. Its
// ReleaseRegistration override removes the entry from its own table and passes on to the base
// class, down to LNotificationClient, which unregisters.
//
// The table does not hold its owner; the owner holds the table. UI thread.
#pragma once

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <exception>
#include <functional>
#include <map>
#include <utility>

namespace Qv {

namespace Detail {

// Debug output for a suspended handler that could not be registered again.
void ReportHandlerRestoreFailure(QVRESULT result, const char* function);
void ReportHandlerRestoreFailure(const std::exception& error, const char* function);

}  // namespace Detail

template <class T>
class LNotificationHandler : public virtual LRefCountedObject {
 public:
  using HandlerMethod = NHRESULT (T::*)(const NotificationDistributorRCPtr& distributor,
                                        const ConstNotificationRCPtr& notification);

  // The table of owner, which holds it.
  explicit LNotificationHandler(T* owner) : m_owner(owner) {}
  LNotificationHandler(const LNotificationHandler&) = delete;
  LNotificationHandler& operator=(const LNotificationHandler&) = delete;
  ~LNotificationHandler() override { m_owner = nullptr; }

  // Registers the owner at the distributor for the name (with the registration flags) and enters
  // the handler; an entry already there for (distributor, name) stays as it is. E_INVALIDARG for a
  // null distributor; E_FAIL when the table has no owner any more or the registration gives no
  // name (null or empty); 0 otherwise.
  QVRESULT RegisterForNotification(HandlerMethod method, const NotificationDistributorRCPtr& distributor,
                                   const WCHAR* name, ULONG flags = 0) {
    if (!distributor) return E_INVALIDARG;
    if (m_owner == nullptr) return E_FAIL;
    LNotificationClient* client = m_owner;
    const WCHAR* interned = client->RegisterForNotification(distributor, name, flags);
    if (interned == nullptr) return E_FAIL;
    m_table.try_emplace(Key(distributor.Get(), interned), method);
    return 0;
  }

  // Enters the handler for the name from a null distributor; registers nowhere. E_FAIL for a null
  // or empty name.
  QVRESULT RegisterForNotificationByName(HandlerMethod method, const WCHAR* name) {
    const WCHAR* interned = LNotification::InternName(name);
    if (interned == nullptr) return E_FAIL;
    m_table.try_emplace(Key(nullptr, interned), method);
    return 0;
  }

  // Removes the entry for (distributor, name); true when there was one. Registrations stay: the
  // owner undoes them.
  bool UnregisterForNotification(const LNotificationDistributor* distributor, const WCHAR* name) {
    const WCHAR* interned = LNotification::InternName(name);
    return interned != nullptr && m_table.erase(Key(distributor, interned)) > 0;
  }

  // The handler entered for exactly (distributor, name), or null.
  HandlerMethod FindHandler(const LNotificationDistributor* distributor, const WCHAR* name) const {
    const WCHAR* interned = LNotification::InternName(name);
    if (interned == nullptr) return nullptr;
    const auto entry = m_table.find(Key(distributor, interned));
    return entry == m_table.end() ? nullptr : entry->second;
  }

  // Runs the owner's handler for (distributor, the notification's name); true when one ran and
  // answered other than NH_FORWARD_TO_BASE, which ends the dispatch at this class.
  bool Dispatch(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification) {
    if (!notification || m_owner == nullptr) return false;
    const HandlerMethod method = FindHandler(distributor.Get(), notification->GetInternedName());
    if (method == nullptr) return false;
    return (m_owner->*method)(distributor, notification) != NH_FORWARD_TO_BASE;
  }

  // For an owner that goes while something else still holds its table: the table then dispatches
  // nothing and registers nothing.
  void DetachOwner() { m_owner = nullptr; }
  T* GetOwner() const { return m_owner; }

 private:
  using Key = std::pair<const LNotificationDistributor*, const WCHAR*>;
  // Ordered by distributor address, then name address.
  struct KeyOrder {
    bool operator()(const Key& left, const Key& right) const {
      const std::less<const void*> less;
      if (left.first != right.first) return less(left.first, right.first);
      return less(left.second, right.second);
    }
  };

  T* m_owner;
  std::map<Key, HandlerMethod, KeyOrder> m_table;
};

// Suspends one handler of T for a scope: the constructor takes the entry for (distributor, name)
// out of the table and unregisters the owner there; the destructor registers the same handler
// again with the flags the registration had.
template <class T>
class CAutoNotificationDisabler {
 public:
  using Table = LNotificationHandler<T>;

  // Raises "Failed Result" when the table has no handler for (distributor, name) or the owner's
  // registration there cannot be read (E_FAIL or the distributor's code), and when unregistering
  // or removing the entry fails.
  CAutoNotificationDisabler(const RCPtr<Table>& table, const NotificationDistributorRCPtr& distributor,
                            const WCHAR* name)
      : m_table(table), m_distributor(distributor), m_name(LNotification::InternName(name)) {
    T* owner = m_table ? m_table->GetOwner() : nullptr;
    if (owner != nullptr && m_distributor) m_method = m_table->FindHandler(m_distributor.Get(), m_name);
    QV_THROW_IF_FAILED(m_method == nullptr ? E_FAIL : S_OK,
                       "Qv::CAutoNotificationDisabler<class T>::CAutoNotificationDisabler");
    QV_THROW_IF_FAILED(m_distributor->GetClientFlags(owner, m_name, m_flags),
                       "Qv::CAutoNotificationDisabler<class T>::CAutoNotificationDisabler");
    LNotificationClient* client = owner;
    QVRESULT result = client->UnregisterForNotification(m_distributor, m_name);
    if (!m_table->UnregisterForNotification(m_distributor.Get(), m_name)) result = E_FAIL;
    QV_THROW_IF_FAILED(result, "Qv::CAutoNotificationDisabler<class T>::CAutoNotificationDisabler");
  }

  CAutoNotificationDisabler(const CAutoNotificationDisabler&) = delete;
  CAutoNotificationDisabler& operator=(const CAutoNotificationDisabler&) = delete;

  // A destructor must not throw (the program would end there): a handler that cannot be
  // registered again is reported to the debug output and stays suspended.
  ~CAutoNotificationDisabler() {
    static constexpr char Function[] = "Qv::CAutoNotificationDisabler<class T>::~CAutoNotificationDisabler";
    try {
      const QVRESULT result = m_table->RegisterForNotification(m_method, m_distributor, m_name, m_flags);
      if (result < 0) Detail::ReportHandlerRestoreFailure(result, Function);
    } catch (const std::exception& error) {
      Detail::ReportHandlerRestoreFailure(error, Function);
    }
  }

 private:
  RCPtr<Table> m_table;
  NotificationDistributorRCPtr m_distributor;
  const WCHAR* m_name;
  ULONG m_flags = 0;
  typename Table::HandlerMethod m_method = nullptr;
};

}  // namespace Qv

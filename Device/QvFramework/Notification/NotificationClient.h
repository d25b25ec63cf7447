// A receiver that registers at distributors: the base of every object that handles notifications
// (controls, the application, the clipboard, the device engine).
//
// Each registration is held by the distributor's pool, which keeps a reference to the client; the
// client counts those references as internal ones. When the last reference from outside goes, the
// client's final-release hook unregisters everywhere, so a client that is only held by its
// registrations is destroyed with that release. UI thread.
#pragma once

#include "Device/QvFramework/Notification/NotificationReceiver.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"

namespace Qv {

class LNotificationClient : public LNotificationReceiver {
 public:
  LNotificationClient() = default;
  LNotificationClient(const LNotificationClient&) = delete;
  LNotificationClient& operator=(const LNotificationClient&) = delete;

  // Does nothing; classes that handle notifications override it.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // UnregisterForNotification.
  QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;

  // Registers this client at the distributor for the name with the registration flags
  // (LNotificationDistributor::LatestOnly); answers the interned name, or null when the
  // distributor or the name is null or the name is empty. Registering again for the same name
  // keeps one registration and replaces its flags.
  const WCHAR* RegisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name,
                                       ULONG flags = 0);
  // 1 when the client holds no registration at all; E_INVALIDARG for a null distributor or name;
  // otherwise the distributor's answer: 0 when the registration was removed, 1 when there was none.
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name);
  // Removes every registration at every distributor, the one remembered last first; answers how
  // many were removed (0 when there were none).
  LONG UnregisterForAllNotifications();

  // The final-release hook: unregisters everywhere, then answers as the base does.
  QVRESULT CheckUnique() override;

  // The (distributor, name) registrations this client holds.
  LONG GetRegistrationCount() const { return m_registrationCount; }
  // The distributors at which the client holds a registration, each once, in the order first
  // registered.
  const Array<LNotificationDistributor*>& GetDistributors() const { return m_distributors; }

 private:
  LONG m_registrationCount = 0;
  Array<LNotificationDistributor*> m_distributors;
};

}  // namespace Qv

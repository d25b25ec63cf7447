// Clients, parameters and scopes shared by the notification tests.
#pragma once

#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace QvTests {

// Counts the objects of a class alive at once.
class InstanceCount {
 public:
  explicit InstanceCount(std::atomic<int>* counter) : m_counter(counter) {
    if (m_counter != nullptr) ++*m_counter;
  }
  InstanceCount(const InstanceCount&) = delete;
  InstanceCount& operator=(const InstanceCount&) = delete;
  ~InstanceCount() {
    if (m_counter != nullptr) --*m_counter;
  }

 private:
  std::atomic<int>* m_counter;
};

// A client that writes its name into a log at each delivery and then runs its action, if any.
class Recorder : public Qv::LNotificationClient {
 public:
  using Action = std::function<void(Recorder& self, const Qv::NotificationDistributorRCPtr& distributor,
                                    const Qv::ConstNotificationRCPtr& notification)>;

  Recorder(std::string name, std::vector<std::string>* log, std::atomic<int>* instances = nullptr)
      : m_name(std::move(name)), m_log(log), m_instance(instances) {}

  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    if (m_log != nullptr) m_log->push_back(m_name);
    received.push_back(notification);
    if (action) action(*this, distributor, notification);
  }

  Action action;
  // What was delivered, in order.
  std::vector<Qv::ConstNotificationRCPtr> received;

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
  InstanceCount m_instance;
};

// A distributor that counts its instances.
class CountedDistributor : public Qv::LNotificationDistributor {
 public:
  explicit CountedDistributor(std::atomic<int>* instances) : m_instance(instances) {}

 private:
  InstanceCount m_instance;
};

// A parameter that counts its instances.
class CountedParam : public virtual Qv::LRefCountedObject {
 public:
  explicit CountedParam(std::atomic<int>* instances, int value = 0) : value(value), m_instance(instances) {}

  const int value;

 private:
  InstanceCount m_instance;
};

// Notification pooling on for a scope; off (the pool emptied) at its end and at its start, so every
// test begins with an empty pool.
class PoolingScope {
 public:
  explicit PoolingScope(bool on = true) {
    Qv::LNotification::EnablePooling(false);
    Qv::LNotification::EnablePooling(on);
  }
  PoolingScope(const PoolingScope&) = delete;
  PoolingScope& operator=(const PoolingScope&) = delete;
  ~PoolingScope() { Qv::LNotification::EnablePooling(false); }
};

using Log = std::vector<std::string>;

}  // namespace QvTests

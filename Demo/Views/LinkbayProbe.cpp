/*
 * Runs one session against the device-control library and prints what it sees. PrintingReceiver
 * prints each parameter batch and counts it under a mutex, waking any thread blocked in WaitFor.
 * RunLinkbayProbe initializes the layer, lists the devices with their info bytes, and attaches the
 * receiver through Delivery before connecting device 0. It then waits for a first batch, sets
 * parameter 4 to 96000 and waits for an echo batch. Delivery is declared after the receiver, so it
 * is destroyed first and the layer stops delivering before the receiver goes.
 */
#include "Demo/Views/LinkbayProbe.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Base/Utf.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace Demo {

namespace {

// The count is guarded because WaitFor reads it from the probe's thread while batches are
// delivered by the layer.
class PrintingReceiver : public DeviceCommunicationReceiver {
 public:
  explicit PrintingReceiver(std::FILE* out) : m_out(out) {}

  void ReceiveParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values) override {
    const Qv::StringT<WCHAR, char> text = Qv::ParamValuesEx(values).ToString();
    std::lock_guard lock(m_lock);
    // Converts using the string's length, so the UTF-8 text does not depend on a terminator.
    const std::string narrow = Platform::ToUtf8(std::u16string_view(text.GetCString(), text.GetLength()));
    // Batches are numbered from 1. The count only rises after the line is printed, so a woken
    // waiter always finds that batch's line already written.
    std::fprintf(m_out, "batch %u:%s\n", m_count + 1, narrow.c_str());
    ++m_count;
    m_changed.notify_all();
  }

  // False when fewer than count batches arrived within waitMs.
  bool WaitFor(unsigned count, DWORD waitMs) {
    std::unique_lock lock(m_lock);
    // The predicate form also covers batches that arrived before the wait began and spurious
    // wakeups. It answers false only when the time ran out with the count still below `count`.
    return m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_count >= count; });
  }

 private:
  std::FILE* const m_out;
  std::mutex m_lock;
  std::condition_variable m_changed;
  unsigned m_count = 0;
};

// The layer delivers to the receiver while this lives.
class Delivery {
 public:
  // The receiver is set before receiving is switched on. The destructor reverses this order, so no
  // batch is handed to a receiver that is being removed.
  Delivery(LDeviceCommunicationBase& layer, DeviceCommunicationReceiver& receiver) : m_layer(layer) {
    m_layer.SetReceiver(&receiver);
    m_layer.SetReceiving(true);
  }
  ~Delivery() {
    m_layer.SetReceiving(false);
    m_layer.SetReceiver(nullptr);
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  LDeviceCommunicationBase& m_layer;
};

// The info bytes hold the id in the first DeviceIdSize bytes, the instance id of the same size at
// its offset, and one supervised byte.
void PrintDevice(std::FILE* out, ULONG index, const BYTE (&info)[Linkbay::DeviceInfoSize]) {
  std::fprintf(out, "device %lu: id", static_cast<unsigned long>(index));
  for (ULONG b = 0; b < Linkbay::DeviceIdSize; ++b) std::fprintf(out, " %02X", info[b]);
  std::fprintf(out, ", instance");
  for (ULONG b = 0; b < Linkbay::DeviceIdSize; ++b) {
    std::fprintf(out, " %02X", info[Linkbay::DeviceInfoInstanceIdOffset + b]);
  }
  std::fprintf(out, ", supervised %u\n", info[Linkbay::DeviceInfoSupervisedOffset]);
}

}  // namespace

int RunLinkbayProbe(std::FILE* out, std::FILE* err, DWORD waitMs) {
  PrintingReceiver receiver(out);
  const Qv::RCPtr<LDeviceCommunicationInterfaceT<1>> layer(new LDeviceCommunicationInterfaceT<1>);
  layer->Initialize();
  LDeviceCommunicationBase::VariantList devices;
  // A nonzero return from FindDevices counts as a failure, just like an empty list.
  if (layer->FindDevices({}, devices) != 0 || devices.GetCount() == 0) {
    std::fprintf(err, "no device found\n");
    return 1;
  }
  for (ULONG i = 0; i < devices.GetCount(); ++i) {
    // Zeroed, so any byte GetDeviceInfo leaves unwritten prints as 00; its return value is not
    // checked.
    BYTE info[Linkbay::DeviceInfoSize] = {};
    layer->GetDeviceInfo(devices.GetAt(i), info);
    PrintDevice(out, i, info);
  }
  // Attached before the connection, so batches sent as the device connects reach the receiver.
  const Delivery delivery(*layer, receiver);
  // Only device 0 is connected, even when more devices were listed.
  const LONG connected = layer->ConnectDevice(devices.GetAt(0));
  std::fprintf(out, "connect: %ld\n", static_cast<long>(connected));
  if (connected < 0) {
    std::fprintf(err, "the library refused the connection to device 0 (%ld)\n", static_cast<long>(connected));
    return 1;
  }
  if (!receiver.WaitFor(1, waitMs)) {
    std::fprintf(err, "device 0 sent no values within %lu ms of the connection\n", static_cast<unsigned long>(waitMs));
    return 1;
  }
  Qv::VariantBase rate;
  rate.Set(96000.0);
  // Parameter id 4 is the one the messages call the sample rate.
  const LONG set = layer->SetParamValue({4, {}}, rate);
  std::fprintf(out, "set sample rate 96000: %ld\n", static_cast<long>(set));
  if (set < 0) {
    std::fprintf(err, "device 0 refused the sample rate 96000 (%ld)\n", static_cast<long>(set));
    return 1;
  }
  // A rate the device already had is not echoed.
  if (set == 0 && !receiver.WaitFor(2, waitMs)) {
    std::fprintf(err, "device 0 did not echo the sample rate within %lu ms\n", static_cast<unsigned long>(waitMs));
    return 1;
  }
  return 0;
}

}  // namespace Demo

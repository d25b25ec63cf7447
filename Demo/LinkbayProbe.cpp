// The device-control library as the Panel sees it: names the library in the registry, binds it
// through the device communication layer, lists the devices with their information bytes,
// connects, prints every batch in its text form, sets the sample rate and shows the echo.
#include "Demo/InstalledLinkbay.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/ProcessBitness.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Prints every received batch as text and counts it. WaitFor lets main block until a given number
// of batches has arrived.
class PrintingReceiver : public DeviceCommunicationReceiver {
 public:
  void ReceiveParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values) override {
    const Qv::StringT<WCHAR, char> text = Qv::ParamValuesEx(values).ToString();
    std::lock_guard lock(m_lock);
    // The wide text is converted to UTF-8 under the lock, so lines from different batches never
    // interleave.
    const std::string narrow = Platform::ToUtf8(std::u16string_view(text.GetCString(), text.GetLength()));
    std::printf("batch %u:%s\n", m_count + 1, narrow.c_str());
    ++m_count;
    // Notified while holding the lock; WaitFor rechecks the count on every wakeup.
    m_changed.notify_all();
  }
  void WaitFor(unsigned count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_count >= count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  unsigned m_count = 0;
};

}  // namespace

int main() {
  // The process is marked as 32-bit before the library is installed and the layer is created.
  Platform::Win32::SetProcessIs32Bit(true);
  if (!Demo::InstallLinkbay(LINKBAY_LIBRARY)) return 1;
  PrintingReceiver receiver;
  {
    // The inner scope ends the layer's lifetime before main returns, while the receiver outlives
    // it.
    const Qv::RCPtr<LDeviceCommunicationInterfaceT<1>> layer(new LDeviceCommunicationInterfaceT<1>);
    layer->Initialize();
    LDeviceCommunicationBase::VariantList devices;
    // A nonzero result or an empty list ends the run with exit code 1.
    if (layer->FindDevices({}, devices) != 0 || devices.GetCount() == 0) {
      std::fprintf(stderr, "no device found\n");
      return 1;
    }
    for (ULONG i = 0; i < devices.GetCount(); ++i) {
      BYTE info[Linkbay::DeviceInfoSize] = {};
      layer->GetDeviceInfo(devices.GetAt(i), info);
      std::printf("device %lu: id", static_cast<unsigned long>(i));
      // The info bytes hold the device id at the start, the instance id at its own offset and one
      // supervised byte.
      for (ULONG b = 0; b < Linkbay::DeviceIdSize; ++b) std::printf(" %02X", info[b]);
      std::printf(", instance");
      for (ULONG b = 0; b < Linkbay::DeviceIdSize; ++b) {
        std::printf(" %02X", info[Linkbay::DeviceInfoInstanceIdOffset + b]);
      }
      std::printf(", supervised %u\n", info[Linkbay::DeviceInfoSupervisedOffset]);
    }
    layer->SetReceiver(&receiver);
    layer->SetReceiving(true);
    std::printf("connect: %ld\n", static_cast<long>(layer->ConnectDevice(devices.GetAt(0))));
    // Waits for the first batch after connecting. The second wait below covers the echo of the
    // rate change.
    receiver.WaitFor(1);
    Qv::VariantBase rate;
    rate.Set(96000.0);
    std::printf("set sample rate 96000: %ld\n", static_cast<long>(layer->SetParamValue({4, {}}, rate)));
    receiver.WaitFor(2);
    // Receiving stops and the receiver is detached before the layer is released.
    layer->SetReceiving(false);
    layer->SetReceiver(nullptr);
  }
  return 0;
}

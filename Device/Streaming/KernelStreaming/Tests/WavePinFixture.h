// The wave pins as a client reaches them: the whole driver on the simulated Kestrel, its capture
// and render filters opened by their interfaces, pins made with a wave format of the test's
// choosing, and the pins' contexts for what a client cannot see.
#pragma once

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/KernelStreaming/WaveCapturePin.h"
#include "Device/Streaming/KernelStreaming/WaveRenderPin.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WavePinFixture {

inline constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
inline constexpr char16_t RenderReference[] = u"MULTICHANNELO";

// What KsCreatePin sends: the connect record, the data format and its wave format.
struct WaveConnection {
  KSPIN_CONNECT connect;
  KSDATAFORMAT format;
  WAVEFORMATEXTENSIBLE wave;
};
static_assert(offsetof(WaveConnection, format) == sizeof(KSPIN_CONNECT));

// PCM with `containerBits` per sample (`validBits` of them used) in a WAVEFORMATEX (tag PCM) or a
// WAVEFORMATEXTENSIBLE, blocks and byte rate as they should be.
inline WaveConnection Wave(USHORT tag, USHORT channels, ULONG rate, USHORT containerBits, USHORT validBits) {
  WaveConnection c{};
  c.connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  c.connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  c.connect.PinId = 0;
  c.format.FormatSize = tag == WAVE_FORMAT_EXTENSIBLE ? sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)
                                                       : sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  c.format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  c.format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  c.format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  c.wave.Format.wFormatTag = tag;
  c.wave.Format.nChannels = channels;
  c.wave.Format.nSamplesPerSec = rate;
  c.wave.Format.wBitsPerSample = containerBits;
  c.wave.Format.nBlockAlign = static_cast<USHORT>(channels * ((containerBits + 7) / 8));
  c.wave.Format.nAvgBytesPerSec = c.wave.Format.nBlockAlign * rate;
  c.wave.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
  c.wave.Samples.wValidBitsPerSample = validBits;
  c.wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return c;
}

// One overlapped stream request of `count` frames of `frameSize` bytes.
struct FrameRequest {
  FrameRequest(ULONG count, ULONG frameSize) : frames(count, frameSize) {}

  // ERROR_IO_PENDING while the pin holds it, else how it ended at once.
  DWORD Read(HANDLE pin) { return Finish(Platform::Ks::ReadStream(pin, frames, Start())); }
  DWORD Write(HANDLE pin) { return Finish(Platform::Ks::WriteStream(pin, frames, Start())); }
  // ERROR_IO_INCOMPLETE while pending, else its result.
  DWORD Poll(HANDLE pin) {
    DWORD bytes = 0;
    return Finish(GetOverlappedResult(pin, &overlapped, &bytes, FALSE));
  }

  LPOVERLAPPED Start() {
    overlapped = OVERLAPPED{};
    pending = true;
    return &overlapped;
  }
  DWORD Finish(BOOL done) {
    const DWORD error = done ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
    pending = error == static_cast<DWORD>(ERROR_IO_PENDING) || error == static_cast<DWORD>(ERROR_IO_INCOMPLETE);
    return error;
  }

  Platform::Ks::StreamFrames frames;
  OVERLAPPED overlapped{};
  bool pending = false;
};

class WavePinTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    rate = Context().GetConfigurationSampleRate();
    ASSERT_NE(rate, 0u);
  }

  void TearDown() override {
    for (HANDLE handle : handles) CloseHandle(handle);
    handles.clear();
    driver.Stop();
    Platform::Kernel::RunPending();
    KernelTest::TearDown();
  }

  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(driver.device->Context); }
  Platform::Usb::SimulatedDevice& Kestrel() const { return *driver.controller.DeviceOf(driver.physical); }

  // The filter of the enabled audio interface ending in `reference`; closed at tear-down.
  HANDLE OpenFilter(std::u16string_view reference) {
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      if (item.Category != KSCATEGORY_AUDIO || !item.Path.ends_with(reference)) continue;
      HANDLE filter = CreateFileW(item.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (filter != INVALID_HANDLE_VALUE) handles.push_back(filter);
      return filter;
    }
    return INVALID_HANDLE_VALUE;
  }

  // ERROR_SUCCESS and the pin (closed at tear-down unless closed before), or the error.
  DWORD CreatePin(HANDLE filter, const WaveConnection& connection, HANDLE* pin) {
    *pin = INVALID_HANDLE_VALUE;
    const DWORD error = KsCreatePin(filter, &connection.connect, GENERIC_READ | GENERIC_WRITE, pin);
    if (error == ERROR_SUCCESS) handles.push_back(*pin);
    return error;
  }

  void ClosePin(HANDLE pin) {
    std::erase(handles, pin);
    CloseHandle(pin);
  }

  template <typename Pin>
  static Pin& ContextOf(HANDLE pin) {
    return *static_cast<Pin*>(static_cast<WavePin*>(Platform::Ks::PinOfHandle(pin)->Context));
  }

  DriverOnKestrel driver;
  ULONG rate = 0;
  std::vector<HANDLE> handles;
};

}  // namespace WavePinFixture

// The ASIO driver object: IASIO first, on the delegating-unknown base. Construction finds no open
// device until discovery lands, so every device call answers as for a machine without hardware.
#pragma once

#include "Device/ASIO/Common/Unknown.h"
#include "Platform/Asio/Asio.h"

namespace KestrelAsio {

class VeloxaASIO final : public IASIO, public CUnknown {
 public:
  // The object's non-delegating unknown with one reference, or null when it cannot be made.
  static INonDelegatingUnknown* CreateInstance(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** object) override { return Outer()->QueryInterface(iid, object); }
  ULONG AddRef() override { return Outer()->AddRef(); }
  ULONG Release() override { return Outer()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  LONG getDriverVersion() override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
  ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
  ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
  ASIOError setClockSource(LONG reference) override;
  ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(LONG selector, void* opt) override;
  ASIOError outputReady() override;

 private:
  explicit VeloxaASIO(IUnknown* outer);
  ~VeloxaASIO() override;

  void SetErrorText(const char* text);

  static constexpr size_t ErrorTextSize = 128;
  char errorText_[ErrorTextSize] = {};
  // 1 when construction opened at least one device.
  LONG opened_ = 0;
  bool initialised_ = false;
};

// The library's live objects and server locks, which DllCanUnloadNow reads.
LONG LiveObjects();
void LockServer(bool lock);
LONG ServerLocks();

}  // namespace KestrelAsio

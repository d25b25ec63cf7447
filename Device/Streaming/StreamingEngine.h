// The streaming engine as the device model reaches it: opening and configuring the USB side, the
// sample rate, the callback delay, the clock query, latencies, the rate list, MIDI thru routes,
// firmware version and extension blocks, the embedded stream buffer and MIDI port manager, and the
// few things of the engine's USB layer the device model reads (descriptors, string descriptors,
// the streaming functions found, a flag byte and the measured rate).
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Usb/Descriptors.h"

class DeviceStreamBuffer;
class MidiPortManager;

// Reasons of Stop.
inline constexpr ULONG STOP_REASON_START_FAILED = 0;
inline constexpr ULONG STOP_REASON_PNP_STOP = 5;
inline constexpr ULONG STOP_REASON_DEVICE_GONE = 6;
inline constexpr ULONG STOP_REASON_POWER_DOWN = 8;

class StreamingEngine {
 public:
  virtual ~StreamingEngine() = default;

  // ---- operations of the engine's table, slot order ----
  // 0: streaming runs and the engine is open.
  virtual bool IsStreaming() = 0;
  // 4: a configuration id other than the current one: STATUS_UNSUCCESSFUL.
  virtual NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) = 0;
  // 9
  virtual ULONG GetCallbackDelay() = 0;
  // 13, 14: the request and its data block as the control filter passes them.
  virtual NTSTATUS GetExtensionBlock(PVOID request, PVOID data) = 0;
  virtual NTSTATUS SetExtensionBlock(PVOID request, PVOID data) = 0;
  // 15: the version from the device descriptor's bcdDevice.
  virtual NTSTATUS GetFirmwareVersion(BOOLEAN decimal, ULONG* a, ULONG* b, ULONG* c, ULONG* d) = 0;
  // 17: ports outside the counts are ignored.
  virtual void SetMidiRoute(ULONG renderPort, ULONG capturePort, bool on) = 0;

  // ---- the engine's other operations ----
  virtual NTSTATUS Open(ULONG productType, ULONG settleDelayMs, ULONG audioControlInterface) = 0;
  virtual NTSTATUS Configure(ULONG audioControlInterface, ULONG audioConfiguration) = 0;
  virtual void Stop(ULONG reason) = 0;
  virtual void SetCallbackDelay(ULONG ms) = 0;
  // Whether the device's clock is locked and the rate it runs at.
  virtual NTSTATUS GetExternalClock(BOOLEAN* locked, ULONG* rate) = 0;
  virtual void GetUsbLatencies(ULONG rate, ULONG* input, ULONG* output) = 0;
  // The rates the device's clock offers, in non-paged pool with tag "Trpt" that the caller frees;
  // null and 0 when it offers none.
  virtual void BuildDeviceRateList(ULONG** rates, ULONG* count) = 0;
  // Clamped to the device's last configuration; STATUS_UNSUCCESSFUL when that cannot be read.
  virtual NTSTATUS SelectConfigurationIndex(ULONG index) = 0;
  virtual DeviceStreamBuffer& GetStreamBuffer() = 0;
  virtual MidiPortManager& GetMidiPortManager() = 0;

  // ---- the engine's USB layer ----
  // STATUS_UNSUCCESSFUL while the engine is not open.
  virtual NTSTATUS QueryStreamingFunctions(BOOLEAN* audioPresent, BOOLEAN* midiPresent) = 0;
  // Read from the device when needed, owned by the USB layer; null when they cannot be had. The
  // configuration descriptor is the one of the engine's configuration index, whole: its buffer
  // holds at least wTotalLength bytes.
  virtual const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor() = 0;
  virtual const USB_CONFIGURATION_DESCRIPTOR* GetConfigurationDescriptor() = 0;
  // The USB layer's string read, as StringDescriptorReader (USBDescParser.h) answers it.
  virtual PUCHAR GetStringDescriptor(UCHAR index, PULONG returnedBytes) = 0;
  // The flag byte of the USB layer that the control filter reports.
  virtual BOOLEAN GetUsbFlag() = 0;
  // The rate the USB layer measures from the device's packets.
  virtual ULONG GetMeasuredRate() = 0;
};

// The device stream buffer as the device model reaches it: the current stream configuration and
// rate, a new configuration, the rate switch that follows an external clock, the routing matrix,
// the level meters, the hardware streaming switch and the start threshold.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct StreamConfigurationBlock;

// SetConfiguration's answer when the stream buffer could not build its ring for the rate.
inline constexpr LONG STREAM_BUFFER_RING_NOT_BUILT = -3;

class DeviceStreamBuffer {
 public:
  virtual ~DeviceStreamBuffer() = default;

  // Copies the current 232-byte block.
  virtual void GetStreamConfiguration(StreamConfigurationBlock* block) = 0;
  // The current rate; the block's ConfigurationID and the rate index through the out pointers.
  virtual ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) = 0;
  // `rateIndex` -1 keeps the current rate when the new list has it. 0, an HRESULT failure, or
  // STREAM_BUFFER_RING_NOT_BUILT.
  virtual LONG SetConfiguration(const StreamConfigurationBlock& block, LONG rateIndex) = 0;
  // Switches to `rateIndex` of the configuration `*configurationId`; a stale id is answered with the
  // current one. Returns the current rate.
  virtual ULONG SetRateIndex(ULONG* configurationId, ULONG rateIndex) = 0;
  virtual HRESULT GetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, ULONGLONG* cells) = 0;
  virtual HRESULT SetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, const ULONGLONG* cells) = 0;
  // Copy at most `*count` levels, clear them, and answer the number copied in `*count`.
  virtual HRESULT GetInputLevels(ULONG* levels, ULONG* count) = 0;
  virtual HRESULT GetOutputLevels(ULONG* levels, ULONG* count) = 0;
  virtual BOOLEAN GetHardwareSwitch() = 0;
  virtual HRESULT SetHardwareSwitch(BOOLEAN on) = 0;
  // Frames received, in milliseconds of the current rate, before the first delivery.
  virtual void SetStartThreshold(ULONG ms) = 0;
  // Whether its listener, the stream client registry, has running clients.
  virtual bool HasRunningClients() = 0;
};

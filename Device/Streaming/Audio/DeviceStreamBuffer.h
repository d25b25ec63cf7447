// The device stream buffer as the device model and the engine reach it: the current stream
// configuration and rate, a new configuration, the rate switch that follows an external clock, the
// routing matrix, the level meters, the hardware streaming switch and the start threshold; and for
// the engine the positions reset at each start and stop, the render ring's room, and the packet
// paths of the USB completions.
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

  // ---- what the engine calls ----

  // At each start: clears the positions; with `restart` the next delivery carries the
  // discontinuity flag.
  virtual void Reset(bool restart, ULONG framesPerPacket) = 0;
  // At each stop: clears the positions and tells the clients (`force`: the device went away).
  virtual void Stop(bool force) = 0;
  // Whether the render ring holds frames-per-packet at `rateIndex` x `delay` + 3 x the minimum
  // buffer frames; RebuildRing sizes it for min(10, delay + 3) ms at the highest rate and the
  // larger of three minimum buffers and two maximum buffers.
  virtual bool HasRingRoom(ULONG rateIndex, ULONG delay) = 0;
  virtual LONG RebuildRing(ULONG delay) = 0;
  // One captured period (DISPATCH_LEVEL). `channelPointers` holds one pointer per capture segment
  // (the packet's data), followed by one per render segment that the buffer fills with ring
  // addresses. `periodLength` is the render samples the USB layer sent in the same frames: the
  // period played. Answers the frames still wanted before the first delivery, or negative to stop.
  virtual LONG WriteCaptureData(ULONG startFrame, PVOID* channelPointers, ULONG frames, ULONG flags,
                                ULONG periodLength, ULONG lead) = 0;
  // The data of one render transfer (DISPATCH_LEVEL); `segment` is the USB layer's channel pair
  // offset. Leaves in `*buffer` what to send (null: nothing).
  virtual void ProvideRenderData(ULONG startFrame, ULONG frames, ULONG segment, PVOID* buffer, ULONG copy,
                                 ULONG previousStartFrame, ULONG previousSamples) = 0;
  virtual void CompleteRenderData(ULONG segment, PVOID buffer) = 0;
};

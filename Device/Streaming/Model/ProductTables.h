// The Kestrel's product tables: what the device model writes over the configurations built from the
// descriptors (channel names, rates and their per-rate tables, buffer limits, the product name) and
// the fixed answers that make up the product's identity.
#pragma once

#include "Platform/Base/Types.h"

// {rate, extra input frames, extra output frames} of the latency table.
struct LatencyTriple {
  ULONG Rate;
  LONG ExtraInputFrames;
  LONG ExtraOutputFrames;
};

namespace KestrelProduct {

inline constexpr ULONG CaptureChannels = 8;
inline constexpr ULONG RenderChannels = 4;
extern const PCWSTR CaptureChannelNames[CaptureChannels];  // "In 1" .. "In 8"
extern const PCWSTR RenderChannelNames[RenderChannels];    // "Out 1" .. "Out 4"

inline constexpr PCWSTR NameWide = u"Kestrel";
inline constexpr PCSTR Name = "Kestrel";

inline constexpr ULONG RateCount = 6;
extern const ULONG Rates[RateCount];                    // Hz
extern const LONG MaxFramesPerPacket[RateCount];        // largest frames in one 1-ms packet
extern const LONG BufferGranularity[RateCount];         // frames; also the smallest client buffer
extern const LatencyTriple Latencies[RateCount];        // extra frames per rate

inline constexpr ULONG MaxBufferFrames = 2048;
inline constexpr ULONG MinBufferFrames = 512;

// Used when no device descriptor can be had.
inline constexpr ULONG BuiltInVendorId = 0x3A0F;
inline constexpr ULONG BuiltInProductId = 0x0101;

// Fixed answers of the device model (their meaning lies with the control clients).
inline constexpr ULONG FixedRenderChannels = 4;
inline constexpr ULONG FixedCaptureChannels = 8;
inline constexpr ULONG FixedMidiRenderPorts = 1;
inline constexpr ULONG FixedMidiCapturePorts = 2;
inline constexpr ULONG DescriptorValue512 = 512;
inline constexpr ULONG DescriptorValue96 = 96;
inline constexpr ULONG DescriptorValue16 = 16;
inline constexpr ULONG ProductType = 3;
// Milliseconds between a rate change and the next streaming start.
inline constexpr ULONG SettleDelayMs = 10;
// Milliseconds of frames the stream buffer receives before its first delivery.
inline constexpr ULONG StartThresholdMs = 15;

}  // namespace KestrelProduct

// Sample converters: one call moves one channel of a run of frames between two sample formats,
// overwriting or mixing into the destination, plainly or with a gain. The routing layer selects
// both families for a route once and calls the plain one at unity gain, the gain one otherwise.
//
// Every converter reads the source at its width, left-justifies it in 32 bits, applies the gain
// (gain family: exact product, plus 2^31, arithmetic shift by 32), takes the destination
// width from the top (narrowing truncates, widening fills zeros), and stores or mixes. Mixing
// saturates at the destination width, except that plain mixing among the big-endian formats
// (16-bit, 24-bit, quadlet) wraps, as the device's own mixer does. Overwriting with gain wraps.
// A quadlet destination gets label 0x40, except that a plain quadlet-to-quadlet overwrite copies
// the source's label and plain mixing of a 16- or 24-bit big-endian source keeps the destination's.
//
// Converters keep no state, take no locks and never allocate: the routing layer calls them under
// the stream buffer's spin lock. Only the sample bytes at each destination position are touched;
// the bytes between samples (other channels of an interleaved frame) stay as they are.
#pragma once

#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Platform/Base/Types.h"

// Converts `frames` samples (at least 1), stepping each pointer by its stride; returns 0.
using SampleConverter = LONG (*)(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                                 ULONG frames);
// The same with a gain; a gain of 0 clears the destination samples (overwrite) or leaves them (mix).
using GainSampleConverter = LONG (*)(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                                     ULONG frames, SampleGain gain);

// The converter for a pair of integer formats; only the low byte of `mix` counts (0 overwrites).
// Null for SAMPLE_FORMAT_FLOAT, SAMPLE_FORMAT_INVALID and any other value on either side.
SampleConverter SelectSampleConverter(SampleFormat source, SampleFormat destination, ULONG mix);
GainSampleConverter SelectGainSampleConverter(SampleFormat source, SampleFormat destination, ULONG mix);

// Whole-frame converters: the same conversion applied to `channels` adjacent channels of every
// frame in one pass, byte for byte what one call of the per-channel converter per channel gives.
// Routing uses them wherever a run of adjacent channels shares one gain: the common route (every
// channel, unity, one layout) walks each interleaved buffer once, in loops the compiler vectorises.
using FrameConverter = LONG (*)(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                                ULONG frames, ULONG channels);
using GainFrameConverter = LONG (*)(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                                    ULONG frames, ULONG channels, SampleGain gain);

FrameConverter SelectFrameConverter(SampleFormat source, SampleFormat destination, ULONG mix);
GainFrameConverter SelectGainFrameConverter(SampleFormat source, SampleFormat destination, ULONG mix);

// Four adjacent channels of 32-bit samples in interleaved frames `stride` bytes apart, copied to or
// from four packed mono buffers (a client's channel buffers), four frames per SSE2 transpose: the
// bytes four calls of the 32-bit copy give, with no other byte of the frames touched.
void ScatterFour32(const void* interleaved, ULONG stride, void* const* monos, ULONG frames);
void GatherFour32(const void* const* monos, void* interleaved, ULONG stride, ULONG frames);
// The same for packed 24-bit samples (SSSE3 shuffles around the transpose); no byte before or after
// the samples is read or written.
void ScatterFour24(const void* interleaved, ULONG stride, void* const* monos, ULONG frames);
void GatherFour24(const void* const* monos, void* interleaved, ULONG stride, ULONG frames);

// Matrix mixing: a cell adds one source channel into one destination channel with its gain, as the
// pair's per-channel mix converter does (the gain one off unity).
struct MixCell {
  ULONG SourceOffset;       // bytes from a source frame's start to the channel's sample
  ULONG DestinationOffset;  // the same in a destination frame
  SampleGain Gain;          // not SAMPLE_GAIN_SILENCE: a silent cell mixes nothing and is left out
};

// Mixes `count` cells into each of `frames` frames, frame by frame. The cells of one destination
// channel are adjacent, in the order their mixes apply; each destination sample is read and written
// once, with the bytes the per-channel mix converters give called one after the other in that
// order. Source and destination do not overlap. Returns 0.
using MatrixMixer = LONG (*)(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                             ULONG frames, const MixCell* cells, ULONG count);

// Null for formats without integer samples on either side.
MatrixMixer SelectMatrixMixer(SampleFormat source, SampleFormat destination);

// Writes zero into `frames` samples of Width bytes (2, 3 or 4) at `stride`; one block fill when
// the samples are adjacent. Returns 0.
template <ULONG Width>
LONG ClearSamples(void* destination, ULONG stride, ULONG frames);

extern template LONG ClearSamples<2>(void*, ULONG, ULONG);
extern template LONG ClearSamples<3>(void*, ULONG, ULONG);
extern template LONG ClearSamples<4>(void*, ULONG, ULONG);

// Raises peaks[k] to the largest magnitude among the `frames` samples of channel k, for `channels`
// adjacent channels of frames `stride` bytes apart, four channels at a time: each sample,
// left-justified to 32 bits as s, counts as s XOR (s >> 31), so full-scale negative is 0x7FFFFFFF.
// A peak is never lowered. Null for formats without integer samples.
using PeakMeter = void (*)(const void* samples, ULONG stride, ULONG frames, ULONG channels, ULONG* peaks);
PeakMeter SelectPeakMeter(SampleFormat format);

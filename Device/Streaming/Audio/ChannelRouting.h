// Channel routing: moves channels from one segment list to another, run by run through the sample
// converters, with an optional gain per routed channel or through a gain matrix, overwriting or
// mixing (only the low byte of `mix` counts: 0 overwrites); and measures peaks.
//
// Nothing here locks or allocates: the stream buffer and the stream clients call it under their
// spin locks. Runs are checked before any byte moves: a run must lie inside its segment and the
// segment's frame must fit 32 bits (E_INVALIDARG otherwise). A run in a format without a converter
// (SAMPLE_FORMAT_FLOAT, SAMPLE_FORMAT_INVALID, any other value) is skipped: nothing is written.
#pragma once

#include "Device/Streaming/Audio/SegmentList.h"
#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

class RoutingMatrix;

inline bool IsMixing(ULONG mix) { return (mix & 0xFF) != 0; }

// Converts `frames` frames of the run's channels; the buffers point at frame 0 of their segments.
// `gains` holds one gain per channel of the run (null: all unity). The two runs must have the same
// channel count. Adjacent channels that share a gain convert together in one pass over the frames.
// 0, or E_INVALIDARG for a run outside its segment or a null buffer.
LONG ConvertRun(ULONG frames, ULONG mix, const ChannelRun& source, const void* sourceBuffer,
                const ChannelRun& destination, void* destinationBuffer, const SampleGain* gains);

// Routes `channels` audio channels from the source list, starting at list channel `sourceFirst`,
// to the destination list from `destinationFirst`, pairing the audio channels of both in order.
// Buffers are one per segment (null: that segment's channels are skipped); the frame offsets count
// frames of each segment. `gains`: one per routed channel, or null. Equal lists without masks routed
// whole, in overwrite mode and at unity, move by one block copy per segment. 0 or the first negative
// result of a run; a first channel past its list routes nothing.
LONG ConvertSegments(ULONG frames, ULONG channels, ULONG mix, const SegmentList& source,
                     const void* const* sourceBuffers, ULONGLONG sourceFirst, ULONGLONG sourceFrameOffset,
                     const SegmentList& destination, void* const* destinationBuffers, ULONGLONG destinationFirst,
                     ULONGLONG destinationFrameOffset, const SampleGain* gains);

// Mixes every channel i of the source run into every channel j of the destination run with the gain
// of matrix row firstRow + i, column firstColumn + j. Rows or columns past the matrix contribute
// nothing; in mixing mode silent rows are skipped and identity rows touch their own column only.
// Mixing walks the frames once for the whole run, each destination sample taking its rows in order.
// 0, or E_INVALIDARG for a run outside its segment or a null buffer.
LONG MixRunThroughMatrix(ULONG frames, ULONG mix, const RoutingMatrix& matrix, const ChannelRun& source,
                         const void* sourceBuffer, ULONGLONG firstRow, const ChannelRun& destination,
                         void* destinationBuffer, ULONGLONG firstColumn);

// Raises peaks[k] to the largest magnitude of channel k of the run (see PeakMeter). 0, or
// E_INVALIDARG for a null buffer or a run outside its segment; a format without integer samples
// leaves the peaks as they are.
LONG MeasurePeaks(ULONG frames, const ChannelRun& run, const void* buffer, ULONG* peaks);

/*
 * Fills the product tables. The per-rate arrays are indexed alike, so entry i of
 * MaxFramesPerPacket and BufferGranularity belongs to Rates[i]. Latencies carries its own rate,
 * and GetLatencies matches it by rate, not by index.
 */
#include "Device/Streaming/Model/ProductTables.h"

namespace KestrelProduct {

const PCWSTR CaptureChannelNames[CaptureChannels] = {u"In 1", u"In 2", u"In 3", u"In 4",
                                                     u"In 5", u"In 6", u"In 7", u"In 8"};
const PCWSTR RenderChannelNames[RenderChannels] = {u"Out 1", u"Out 2", u"Out 3", u"Out 4"};

const ULONG Rates[RateCount] = {44100, 48000, 88200, 96000, 176400, 192000};
const LONG MaxFramesPerPacket[RateCount] = {46, 50, 91, 99, 180, 195};
const LONG BufferGranularity[RateCount] = {16, 16, 16, 16, 16, 16};
const LatencyTriple Latencies[RateCount] = {
    {44100, 41, 41}, {48000, 40, 40}, {88200, 12, 12}, {96000, 9, 9}, {176400, -42, -42}, {192000, -41, -41},
};

}  // namespace KestrelProduct

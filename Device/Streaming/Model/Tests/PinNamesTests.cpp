/*
 * Checks how a stream direction's pins get their names. BuildPinNameIds turns a channel count, a
 * capture flag and optional per-channel group codes into ids that index PinNameTable. SplitPins
 * then turns those ids into pin layouts with one name id per pin. Callers size the id array with
 * PinNameIdCapacity first, and BuildPinNameIds returns how many ids it wrote. The table checks tie
 * each expected id to its text, so the id cases read as names.
 */
#include "Device/Streaming/Model/PinNames.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Model/PinNameTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ids = std::vector<ULONG>;

// Builds ids as a caller must. The buffer is sized by PinNameIdCapacity and filled with 99, so an
// id the call leaves untouched would show. It is then cut to the count the call returns. An empty
// code list passes nullptr, which is the case without group codes.
Ids NameIds(ULONG channels, bool capture, const std::vector<LONG>& codes = {}) {
  Ids ids(PinNameIdCapacity(channels), 99);
  ids.resize(BuildPinNameIds(codes.empty() ? nullptr : codes.data(), channels, capture, ids.data()));
  return ids;
}

TEST(PinNameIds, OnePerPairWithALeadingMultichannelFromThreeChannels) {
  struct Case {
    ULONG channels;
    bool capture;
    Ids expected;
  };
  // From three channels, id 1 leads as the multichannel name, followed by one id per pair, and an
  // odd last channel gets the plain Output or Input name. Up to ten channels the pairs use ids 2
  // to 6, so 10 channels give 1 then 2..6. From eleven channels they start at 7, the two-digit
  // names, so 12 channels give 1 then 7..12.
  const Case cases[] = {
      {1, false, {PIN_NAME_OUTPUT}},
      {1, true, {PIN_NAME_INPUT}},
      {2, false, {2}},
      {3, false, {1, 2, PIN_NAME_OUTPUT}},
      {4, false, {1, 2, 3}},
      {8, true, {1, 2, 3, 4, 5}},
      {10, true, {1, 2, 3, 4, 5, 6}},
      {11, true, {1, 7, 8, 9, 10, 11, PIN_NAME_INPUT}},
      {12, false, {1, 7, 8, 9, 10, 11, 12}},
      {24, false, {1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {26, false, {1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1}},  // a 13th line pair has no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.capture ? " capture" : " render"));
    EXPECT_EQ(NameIds(c.channels, c.capture), c.expected);
  }
}

TEST(PinNameIds, SpdifPairsAreNamedSpdifAndDoNotCountAsLinePairs) {
  const std::vector<LONG> codes = {GROUP_CODE_LINE, GROUP_CODE_LINE, GROUP_CODE_SPDF, GROUP_CODE_SPDF,
                                   GROUP_CODE_LINE, GROUP_CODE_LINE, GROUP_CODE_SPDO, GROUP_CODE_SPDO};
  // The codes are per channel, so the eight channels make four pairs. Pair 1 is line and gets 2,
  // and pair 2 is S/PDIF. Pair 3 is line again and gets 3, not 4, because the S/PDIF pair did not
  // advance the line count. Pair 4, with the other S/PDIF code, is also named S/PDIF.
  EXPECT_EQ(NameIds(8, false, codes), (Ids{1, 2, PIN_NAME_SPDIF, 3, PIN_NAME_SPDIF}));
  // A code that is neither names the pair as a line pair.
  EXPECT_EQ(NameIds(2, false, {0x41424344, 0x41424344}), (Ids{2}));
}

TEST(PinNameIds, IdsNameTheTablesEntries) {
  // Ties the ids used above to their text: 2 is the first single-digit line pair, 7 the first
  // two-digit one and 18 the last named pair.
  EXPECT_EQ(std::u16string(PinNameTable[2].Name), u"Line 1/2");
  EXPECT_EQ(std::u16string(PinNameTable[7].Name), u"Line 01/02");
  EXPECT_EQ(std::u16string(PinNameTable[18].Name), u"Line 23/24");
  EXPECT_EQ(std::u16string(PinNameTable[PIN_NAME_SPDIF].Name), u"S/PDIF");
  EXPECT_EQ(std::u16string(PinNameTable[PIN_NAME_OUTPUT].Name), u"Output");
  EXPECT_EQ(std::u16string(PinNameTable[PIN_NAME_INPUT].Name), u"Input");
}

TEST(SplitPins, OneStereoPinPerIdUnlessMultichannelOrSingle) {
  struct Case {
    const char* name;
    Ids ids;
    ULONG channels;
    std::vector<std::pair<ULONG, ULONG>> layout;
    Ids names;
  };
  // A leading id 1 gives one pin over every channel, named 1. A lone id gives one pin over all
  // channels, mono or stereo. Otherwise each id takes the next two channels, and a last odd
  // channel gets a one-channel pin. Ids left once the channels run out make no pin: with four
  // channels and three ids, id 4 is dropped.
  const Case cases[] = {
      {"multichannel first", {1, 2, 3}, 4, {{0, 4}}, {1}},
      {"single id", {2}, 2, {{0, 2}}, {2}},
      {"single mono", {26}, 1, {{0, 1}}, {26}},
      {"pairs", {2, 20, 3}, 6, {{0, 2}, {2, 2}, {4, 2}}, {2, 20, 3}},
      {"odd last channel", {2, 26}, 3, {{0, 2}, {2, 1}}, {2, 26}},
      {"more ids than channels", {2, 3, 4}, 4, {{0, 2}, {2, 2}}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PinLayout> layout(c.ids.size());
    Ids names(c.ids.size());
    // Returns the pin count. Both output arrays are sized by the id count, which bounds that
    // count.
    const ULONG pins = SplitPins(c.ids.data(), static_cast<ULONG>(c.ids.size()), c.channels, layout.data(), names.data());
    ASSERT_EQ(pins, c.layout.size());
    for (ULONG i = 0; i < pins; ++i) {
      EXPECT_EQ(layout[i].FirstChannel, c.layout[i].first);
      EXPECT_EQ(layout[i].ChannelCount, c.layout[i].second);
      EXPECT_EQ(names[i], c.names[i]);
    }
  }
}

}  // namespace

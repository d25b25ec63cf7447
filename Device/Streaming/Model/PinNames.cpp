/*
 * Turns a direction's channel count and group codes into pin-name ids, then turns those ids into
 * pin layouts. BuildPinNameIds emits a leading Multichannel id for three or more channels, one id
 * per stereo pair and a mono id for an odd last channel. SplitPins maps those ids to channel
 * ranges.
 */
#include "Device/Streaming/Model/PinNames.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Model/PinNameTable.h"

namespace {

// The k-th line pair of a direction. Directions of more than ten channels use the two-digit names.
ULONG LinePairNameId(ULONG k, ULONG channels) {
  // With ten or fewer channels the one-digit names are used. For example, k=2 gives
  // PIN_NAME_LINE_1_2+2=4. With twelve channels k=2 gives 7+2=9, and k=5 moves on to 12.
  if (k <= 4) return (channels <= 10 ? PIN_NAME_LINE_1_2 : PIN_NAME_LINE_01_02) + k;
  // Pairs 5 to 11 map to 12..18. Any later pair falls back to the Multichannel id.
  if (k <= 11) return PIN_NAME_LINE_11_12 + (k - 5);
  return PIN_NAME_MULTICHANNEL;
}

bool IsSpdif(LONG code) { return code == GROUP_CODE_SPDF || code == GROUP_CODE_SPDO; }

}  // namespace

ULONG BuildPinNameIds(const LONG* groupCodes, ULONG channels, bool capture, ULONG* ids) {
  ULONG count = 0;
  if (channels >= 3) ids[count++] = PIN_NAME_MULTICHANNEL;
  ULONG linePairs = 0;
  for (ULONG channel = 0; channel + 1 < channels; channel += 2) {
    // Only the code of a pair's first channel decides its name.
    const LONG code = groupCodes != nullptr ? groupCodes[channel] : GROUP_CODE_LINE;
    // S/PDIF pairs do not advance linePairs. With codes line, S/PDIF, line over six channels, the
    // ids are Multichannel, 2, 20, 3.
    ids[count++] = IsSpdif(code) ? PIN_NAME_SPDIF : LinePairNameId(linePairs++, channels);
  }
  if (channels % 2 != 0) ids[count++] = capture ? PIN_NAME_INPUT : PIN_NAME_OUTPUT;
  return count;
}

ULONG SplitPins(const ULONG* ids, ULONG idCount, ULONG channels, PinLayout* layout, ULONG* pinNameIds) {
  if (idCount == 0 || channels == 0) return 0;
  // Ids from BuildPinNameIds always give a single pin here: three or more channels start with
  // Multichannel, and one or two channels give a single id.
  if (idCount == 1 || ids[0] == PIN_NAME_MULTICHANNEL) {
    layout[0] = PinLayout{0, channels};
    pinNameIds[0] = ids[0];
    return 1;
  }
  ULONG pins = 0;
  for (ULONG first = 0; pins < idCount && first < channels; first += 2, ++pins) {
    // Example: ids {2,26} with 3 channels give pins (0,2) and (2,1).
    layout[pins] = PinLayout{first, channels - first >= 2 ? 2u : 1u};
    pinNameIds[pins] = ids[pins];
  }
  return pins;
}

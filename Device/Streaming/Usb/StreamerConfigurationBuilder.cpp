// Building the audio and MIDI streamer configurations from the descriptors: channels and their
// names, the sample format of each direction, version 1 rates, buffer limits, and the MIDI ports
// named after the device. The device model writes its product tables over these afterwards.
#include "Device/Streaming/Usb/USBDescParser.h"

#include "Device/Streaming/Configuration/PortNameText.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Platform/Kernel/Pool.h"

namespace {

constexpr ULONG ConfigurationTag = PoolTag("PcNw");
constexpr ULONG DefaultMaxBufferFrames = 4096;
constexpr ULONG DefaultMinBufferFrames = 512;

// A list of pool strings that frees itself; entries that could not be made stay null, which the
// records take as empty names.
class NameList {
 public:
  // A zero count allocates nothing, and a failed allocation leaves count_ at 0, so the
  // destructor's loop then does nothing.
  explicit NameList(ULONG count)
      : names_(count != 0 ? static_cast<PWSTR*>(ExAllocatePoolWithTag(NonPagedPoolNx, count * sizeof(PWSTR),
                                                                        ParserStringTag))
                          : nullptr),
        count_(names_ != nullptr ? count : 0) {
    // Every entry starts null, so the destructor frees only names that Set stored, and unset ones
    // read as empty names.
    for (ULONG k = 0; k < count_; ++k) names_[k] = nullptr;
  }
  // Frees each stored name and then the array, when the list leaves its caller's scope.
  ~NameList() {
    for (ULONG k = 0; k < count_; ++k) {
      if (names_[k] != nullptr) ExFreePoolWithTag(names_[k], ParserStringTag);
    }
    if (names_ != nullptr) ExFreePoolWithTag(names_, ParserStringTag);
  }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // False when the list itself could not be allocated.
  bool IsValid() const { return names_ != nullptr; }
  void Set(ULONG k, PWSTR name) { names_[k] = name; }
  const PCWSTR* Names() const { return const_cast<const PCWSTR*>(names_); }

 private:
  PWSTR* names_;
  ULONG count_;
};

}  // namespace

// Configuration index k maps to alternate setting k + 1 and to id k + audioConfigurationIdBase_.
// Returns null when no audio control function has that index or the allocation fails.
AudioStreamerConfiguration* USBDescParser::BuildAudioConfiguration(ULONG index) {
  AcFunction function;
  LONG ordinal = ConfigurationAcOrdinal(ParserKindAudio, index);
  if (ordinal < 0 || !FindAcFunction(static_cast<ULONG>(ordinal), &function)) return nullptr;
  auto alternateSetting = static_cast<UCHAR>(index + 1);

  auto* configuration = new (NonPagedPoolNx, ConfigurationTag) AudioStreamerConfiguration();
  if (configuration == nullptr) return nullptr;
  configuration->SetConfigurationId(index + audioConfigurationIdBase_);

  // A direction is filled only when it has a first stream at that setting and a nonzero channel
  // count. Channels are the stream count times the first stream's channels, so 2 streams of 4 give
  // 8 names.
  for (ULONG direction : {DirectionRender, DirectionCapture}) {
    LONG first = FirstStream(function, direction, alternateSetting);
    if (first < 0) continue;
    ULONG channels = CountStreams(function, direction, alternateSetting) * StreamChannels(first, function.Version);
    if (channels == 0) continue;
    StreamDirection which = direction == DirectionCapture ? StreamDirection::Capture : StreamDirection::Render;
    NameList names(channels);
    // Without the name list the channel names are not set, but the segments below still are.
    if (names.IsValid()) {
      ULONG firstNameIndex = ChannelNamesIndex(function, direction, alternateSetting);
      for (ULONG k = 0; k < channels; ++k) names.Set(k, ChannelNameAt(firstNameIndex, k));
      configuration->SetChannelNames(which, channels, names.Names());
    }
    // The setter gets the count that StreamSegments returns, which is at most MaxStreamSegments.
    StreamSegment segments[MaxStreamSegments] = {};
    configuration->SetSegments(which, StreamSegments(function, direction, alternateSetting, segments, MaxStreamSegments),
                               segments);
  }

  ULONG rates[MaxDiscreteRates];
  // SetRates is called only when the descriptors yield discrete rates.
  ULONG rateCount = DiscreteRates(function.Ordinal, alternateSetting, rates);
  if (rateCount != 0) configuration->SetRates(rateCount, rates);

  configuration->SetMaxBufferFrames(DefaultMaxBufferFrames);
  configuration->SetMinBufferFrames(DefaultMinBufferFrames);
  return configuration;
}

// Returns null only when the index has no MIDI ordinal or the allocation fails. Every other path
// returns the configuration, with fewer ports when a name list cannot be allocated.
MidiStreamerConfiguration* USBDescParser::BuildMidiConfiguration(ULONG index) {
  LONG ordinal = ConfigurationAcOrdinal(ParserKindMidi, index);
  if (ordinal < 0) return nullptr;
  auto* configuration = new (NonPagedPoolNx, ConfigurationTag) MidiStreamerConfiguration();
  if (configuration == nullptr) return nullptr;
  configuration->SetConfigurationId(index + midiConfigurationIdBase_);

  ULONG render = CountMidiPorts(static_cast<ULONG>(ordinal), DirectionRender);
  ULONG capture = CountMidiPorts(static_cast<ULONG>(ordinal), DirectionCapture);
  NameList renderNames(render);
  if (render != 0 && renderNames.IsValid()) {
    for (ULONG k = 0; k < render; ++k) renderNames.Set(k, PortName(static_cast<ULONG>(ordinal), DirectionRender, k));
    configuration->SetRenderPorts(render, renderNames.Names());
    // Every render port gets a zero entry in its byte-rate table.
    const ULONG unlimited[MaxMidiPorts] = {};
    configuration->SetRenderMaxBytesPerSec(render, unlimited);
  }
  // Capture ports are set only when there are capture jacks, or when spy ports are on and there is
  // at least one render port.
  if (capture == 0 && (render == 0 || !spyPorts_)) return configuration;

  // Spy port j mirrors render port j and carries its name.
  NameList captureNames(capture);
  // With no capture jacks the empty list passes this check and the spies are still set. A failed
  // list with capture jacks leaves only the render ports.
  if (capture != 0 && !captureNames.IsValid()) return configuration;
  for (ULONG k = 0; k < capture; ++k) captureNames.Set(k, PortName(static_cast<ULONG>(ordinal), DirectionCapture, k));
  const MidiConfigurationBlock& block = configuration->Block();
  // The spy count is taken from the render ports recorded in the block, and the spies share the
  // render port names.
  ULONG spies = spyPorts_ ? block.NumRenderPorts : 0;
  configuration->SetCapturePorts(capture, captureNames.Names(), spies, block.RenderPortNames);
  return configuration;
}

// Prefixes the jack name with the device name unless it already starts with it. The device name is
// the trimmed product name, else the manufacturer name, else the fixed text. Example: product
// "Synth" with jack "Out" gives "Synth Out", while jack "Synth Out" stays as it is.
PWSTR USBDescParser::PortName(ULONG ordinal, ULONG direction, ULONG k) {
  PoolString product = Trim(GetProductName());
  PoolString manufacturer = Trim(GetManufacturerName());
  PCWSTR device = !product.IsEmpty() ? product.Text() : !manufacturer.IsEmpty() ? manufacturer.Text() : u"USB MIDI Device";

  PoolString port = Trim(PoolString(MidiPortJackName(ordinal, direction, k)).Get());
  WCHAR numbered[16];
  // A jack without a name becomes "Port k+1", numbered from 1.
  if (port.IsEmpty()) {
    FormatWideStringBounded(numbered, sizeof numbered, u"Port %u", k + 1);
    port = PoolString::Copy(numbered);
  }

  PoolString normalisedPort = Normalise(port.Text());
  // Both sides are normalised before the word-prefix test. The returned string is released to the
  // caller.
  if (StartsWithWord(normalisedPort.Get(), Normalise(device).Get())) return port.Release();
  // When both names exist, a jack that already starts with "manufacturer product" is also left
  // unprefixed.
  if (!product.IsEmpty() && !manufacturer.IsEmpty()) {
    PoolString both = PoolString::Join(manufacturer.Text(), u" ", product.Text());
    if (StartsWithWord(normalisedPort.Get(), Normalise(both.Text()).Get())) return port.Release();
  }
  return PoolString::Join(device, u" ", port.Text()).Release();
}

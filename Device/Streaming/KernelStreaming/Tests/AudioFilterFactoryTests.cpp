/*
 * Exercises audio data-range intersection, reference-string forming and the building of audio
 * filter factories on a test device. Intersection takes a rate source, the caller's range and the
 * offered range. It writes a KSDATAFORMAT followed by a WAVEFORMATEXTENSIBLE, or reports only the
 * size it needs. Factory tests plug in a device through the fixture and create a factory from an
 * endpoint record while holding the device. They then inspect its filter descriptor, its registry
 * values, its matching rules and how later rate and channel changes reach its ranges.
 */
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"

#include "Device/Streaming/KernelStreaming/AudioFilter.h"
#include "Device/Streaming/KernelStreaming/Testing/KsDeviceContextFixture.h"
#include "Device/Streaming/Model/PinNameTable.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KsDeviceContextFixture;

// ---- intersection ----

struct FakeRates : AudioRateSource {
  // When true, the device's own rate must lie inside the caller's range. It is used as it stands,
  // not clamped as the configuration rate is.
  bool busy = false;
  ULONG deviceRate = 48000;
  ULONG configurationRate = 48000;
  std::vector<ULONG> supported = {44100, 48000, 88200, 96000, 176400, 192000};

  bool IsDeviceBusy() override { return busy; }
  ULONG GetDeviceSampleRate() override { return deviceRate; }
  ULONG GetConfigurationSampleRate() override { return configurationRate; }
  bool IsSampleRateSupported(ULONG rate) override {
    for (ULONG candidate : supported) {
      if (candidate == rate) return true;
    }
    return false;
  }
};

// FormatSize is that of a full audio range, with PCM subtype and the specifier the caller picks.
KSDATARANGE_AUDIO AudioRange(ULONG channels, ULONG minimumBits, ULONG maximumBits, ULONG minimumRate,
                             ULONG maximumRate, const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
  return KSDATARANGE_AUDIO{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                            specifier},
                           channels, minimumBits, maximumBits, minimumRate, maximumRate};
}

const KSDATARANGE_AUDIO eightChannels = AudioRange(8, 16, 32, 44100, 192000);

struct Answer {
  NTSTATUS status;
  ULONG size;
  WAVEFORMATEXTENSIBLE wave;
};

// Runs one intersection into a 128-byte buffer. The wave format starts after the 64-byte
// KSDATAFORMAT, or at 72 for a DirectSound specifier, where 8 more bytes come first. The copy is
// made whatever the status.
Answer Intersect(AudioRateSource* rates, const KSDATARANGE_AUDIO& caller, const KSDATARANGE_AUDIO& offered) {
  unsigned char buffer[128] = {};
  Answer answer{};
  answer.status = IntersectAudioRange(rates, &caller.DataRange, offered, sizeof(buffer), buffer, &answer.size);
  const ULONG waveOffset = caller.DataRange.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND ? 72 : 64;
  std::memcpy(&answer.wave, buffer + waveOffset, sizeof(answer.wave));
  return answer;
}

// An offered 16..32-bit range answers a 32-bit container with 24 valid bits, so a caller capped at
// 24 bits finds no match. Stereo gets mask 3 and the other channel counts here get mask 0. The
// configuration rate 48000 is clamped to 88200 inside an 88200..96000 overlap. A busy device's
// rate is taken unclamped and fails outside the caller's range.
TEST(AudioIntersectionTest, ChoosesChannelsBitsAndRateByTheRules) {
  struct Case {
    const char* name;
    KSDATARANGE_AUDIO caller;
    KSDATARANGE_AUDIO offered;
    bool busy;
    NTSTATUS status;
    USHORT channels, container, valid;
    ULONG mask, rate;
  };
  const Case cases[] = {
      {"eight channels, 16 to 32 bits", AudioRange(8, 16, 32, 44100, 192000), eightChannels, false, STATUS_SUCCESS, 8, 32,
       24, 0, 48000},
      {"caller of 16 to 24 bits cannot hold a 32-bit container", AudioRange(8, 16, 24, 44100, 192000), eightChannels,
       false, STATUS_NO_MATCH, 0, 0, 0, 0, 0},
      {"16 to 16 bits", AudioRange(8, 16, 16, 44100, 192000), eightChannels, false, STATUS_SUCCESS, 8, 16, 16, 0, 48000},
      {"stereo caller", AudioRange(2, 16, 32, 44100, 192000), eightChannels, false, STATUS_SUCCESS, 2, 32, 24, 3, 48000},
      // The smaller maximum is 1, not 2: the range's own channels, and no mask.
      {"mono caller against a stereo range", AudioRange(1, 16, 32, 44100, 192000), AudioRange(2, 16, 32, 44100, 192000),
       false, STATUS_SUCCESS, 2, 32, 24, 0, 48000},
      {"configuration rate clamped into the overlap", AudioRange(8, 16, 32, 88200, 96000), eightChannels, false,
       STATUS_SUCCESS, 8, 32, 24, 0, 88200},
      {"busy device: its rate inside the caller's range", AudioRange(8, 16, 32, 44100, 48000), eightChannels, true,
       STATUS_SUCCESS, 8, 32, 24, 0, 48000},
      {"busy device: its rate outside the caller's range", AudioRange(8, 16, 32, 88200, 96000), eightChannels, true,
       STATUS_NO_MATCH, 0, 0, 0, 0, 0},
      {"frequencies that do not overlap", AudioRange(8, 16, 32, 8000, 11025), eightChannels, false, STATUS_NO_MATCH, 0, 0,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRates rates;
    rates.busy = c.busy;
    // 11025 is made supported, so the non-overlapping case fails on the ranges and not on rate
    // support.
    rates.supported.push_back(11025);
    const Answer answer = Intersect(&rates, c.caller, c.offered);
    ASSERT_EQ(answer.status, c.status);
    if (!NT_SUCCESS(c.status)) continue;
    // 64-byte KSDATAFORMAT plus a 40-byte WAVEFORMATEXTENSIBLE.
    EXPECT_EQ(answer.size, 104u);
    EXPECT_EQ(answer.wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(answer.wave.Format.nChannels, c.channels);
    EXPECT_EQ(answer.wave.Format.wBitsPerSample, c.container);
    EXPECT_EQ(answer.wave.Samples.wValidBitsPerSample, c.valid);
    EXPECT_EQ(answer.wave.dwChannelMask, c.mask);
    EXPECT_EQ(answer.wave.Format.nSamplesPerSec, c.rate);
    // For 8 channels of 32-bit containers at 48000 Hz: a 32-byte block and 1,536,000 bytes per
    // second.
    EXPECT_EQ(answer.wave.Format.nBlockAlign, c.container * c.channels / 8);
    EXPECT_EQ(answer.wave.Format.nAvgBytesPerSec, answer.wave.Format.nBlockAlign * c.rate);
    // 22 extension bytes follow WAVEFORMATEX in the extensible form.
    EXPECT_EQ(answer.wave.Format.cbSize, 22);
    EXPECT_EQ(answer.wave.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
  }
}

TEST(AudioIntersectionTest, DirectSoundAnswerCarriesTheBufferDescription) {
  FakeRates rates;
  const Answer answer = Intersect(&rates, AudioRange(2, 16, 32, 44100, 192000, KSDATAFORMAT_SPECIFIER_DSOUND), eightChannels);
  ASSERT_EQ(answer.status, STATUS_SUCCESS);
  // Eight bytes longer than the plain 104, matching the later wave offset, and still narrowed to
  // the caller's 2 channels.
  EXPECT_EQ(answer.size, 112u);
  EXPECT_EQ(answer.wave.Format.nChannels, 2);
}

// A zero size returns STATUS_BUFFER_OVERFLOW with the needed size, and a short buffer returns
// STATUS_BUFFER_TOO_SMALL with it. An analog bridge range needs only the 64-byte header, while PCM
// needs 104.
TEST(AudioIntersectionTest, SizeProtocolComesBeforeAnyByteIsWritten) {
  FakeRates rates;
  KSDATARANGE bridge{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                     KSDATAFORMAT_SPECIFIER_NONE};
  const KSDATARANGE_AUDIO pcm = AudioRange(8, 16, 32, 44100, 192000);
  struct Case {
    const char* name;
    const KSDATARANGE* caller;
    ULONG bufferSize;
    NTSTATUS status;
    ULONG size;
  };
  const Case cases[] = {
      {"bridge, size asked", &bridge, 0, STATUS_BUFFER_OVERFLOW, 64},
      {"bridge, short buffer", &bridge, 40, STATUS_BUFFER_TOO_SMALL, 64},
      {"bridge, room", &bridge, 64, STATUS_SUCCESS, 64},
      {"PCM, size asked", &pcm.DataRange, 0, STATUS_BUFFER_OVERFLOW, 104},
      {"PCM, short buffer", &pcm.DataRange, 100, STATUS_BUFFER_TOO_SMALL, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the buffer the caller gave, so a write beyond it is caught.
    std::vector<unsigned char> buffer(c.bufferSize, 0xEE);
    ULONG size = 0;
    EXPECT_EQ(IntersectAudioRange(&rates, c.caller, eightChannels, c.bufferSize,
                                  c.bufferSize != 0 ? buffer.data() : nullptr, &size),
              c.status);
    EXPECT_EQ(size, c.size);
    // A refused call must leave every byte at 0xEE.
    if (!NT_SUCCESS(c.status)) {
      EXPECT_EQ(buffer, std::vector<unsigned char>(c.bufferSize, 0xEE));
    }
  }
}

// FormatSize is that of a plain KSDATARANGE, shorter than KSDATARANGE_AUDIO, so the audio fields
// must not be read. A heap block of exactly that size lets memory checkers catch an overread.
TEST(AudioIntersectionTest, RefusesAPcmRangeShorterThanAnAudioRange) {
  FakeRates rates;
  // A plain 64-byte range claiming PCM: nothing beyond it may be read.
  auto caller = std::make_unique<KSDATARANGE>(KSDATARANGE{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                                          KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX});
  unsigned char buffer[128];
  ULONG size = 0;
  EXPECT_EQ(IntersectAudioRange(&rates, caller.get(), eightChannels, sizeof(buffer), buffer, &size),
            STATUS_INVALID_PARAMETER);
}

TEST(AudioIntersectionTest, WithoutADeviceNothingMatches) {
  // A null rate source supplies no rate, so no format is offered.
  const Answer answer = Intersect(nullptr, AudioRange(8, 16, 32, 44100, 192000), eightChannels);
  EXPECT_EQ(answer.status, STATUS_NO_MATCH);
}

// Letters and digits are kept and upper-cased, while spaces, slashes, hyphens and the non-ASCII ö
// are dropped. A no-break space becomes an underscore, and the last case stops after 27
// characters.
TEST(AudioFilterReferenceTest, KeepsLettersDigitsAndUnderscoresUpperCased) {
  struct Case {
    std::u16string name;
    std::u16string reference;
  };
  const Case cases[] = {
      {u"Line 1/2I", u"LINE12I"},
      {u"MultichannelO", u"MULTICHANNELO"},
      {u"Main\u00A0Out 1/2O", u"MAIN_OUT12O"},
      {u"S/PDIF-ö", u"SPDIF"},
      {u"abcdefghijklmnopqrstuvwxyz0123456789", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    WCHAR reference[AudioEndpointNameUnits];
    FormReferenceString(c.name.c_str(), reference);
    EXPECT_EQ(std::u16string(reference), c.reference);
  }
}

// ---- factories on a device ----

AudioEndpointRecord Endpoint(const char16_t* name, ULONG kind, bool capture, ULONG channels, ULONG pinName) {
  AudioEndpointRecord record{};
  record.SystemVersion = 0x06010000;
  std::u16string text(name);
  std::memcpy(record.Name, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  record.ChannelCount = channels;
  record.Kind = kind;
  // Multichannel is set only for a render endpoint named by the multichannel pin. DigitalRender is
  // set only for a render endpoint of kind 1.
  record.Multichannel = pinName == PIN_NAME_MULTICHANNEL && !capture ? 1 : 0;
  record.Capture = capture ? 1 : 0;
  record.DigitalRender = !capture && kind == 1 ? 1 : 0;
  record.PinNameGuid = &PinNameTable[pinName].Guid;
  record.MinimumRate = 44100;
  record.MaximumRate = 192000;
  record.Enabled = 1;
  return record;
}

class AudioFilterFactoryTest : public KsDeviceContextTest {
 protected:
  // Every test starts from a loaded, plugged-in device. A failed PlugIn ends the test before any
  // factory is made.
  void SetUp() override {
    KsDeviceContextTest::SetUp();
    Load();
    ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  }

  // Creation runs between acquiring and releasing the device. A null result means no factory
  // exists.
  AudioFilterFactory* Make(const AudioEndpointRecord& record) {
    KsAcquireDevice(device);
    AudioFilterFactory* factory = AudioFilterFactory::Create(Context(), record);
    KsReleaseDevice(device);
    return factory;
  }
};

// A kind-1 render endpoint gets filter type 5, with a third pin and a second node of S/PDIF
// interface type. Pin 1 offers four IEC 61937 ranges, Dolby Digital and WMA Pro twice each, capped
// at 16 bits.
TEST_F(AudioFilterFactoryTest, DigitalRenderEndpointHasThreePinsTwoNodesAndFourConnections) {
  AudioFilterFactory* factory = Make(Endpoint(u"S/PDIFO", 1, false, 2, PIN_NAME_SPDIF));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->FilterType(), 5u);
  const KSFILTER_DESCRIPTOR& descriptor = *factory->Descriptor();
  ASSERT_EQ(descriptor.PinDescriptorsCount, 3u);
  EXPECT_EQ(descriptor.NodeDescriptorsCount, 2u);
  EXPECT_EQ(*descriptor.NodeDescriptors[1].Type, KSNODETYPE_SPDIF_INTERFACE);
  EXPECT_EQ(descriptor.ConnectionsCount, 4u);
  EXPECT_EQ(*descriptor.ReferenceGuid, AudioFilterFactory::ReferenceGuid);
  const KSPIN_DESCRIPTOR& second = descriptor.PinDescriptors[1].PinDescriptor;
  ASSERT_EQ(second.DataRangesCount, 4u);
  const GUID expected[] = {KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL,
                           KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO};
  for (ULONG i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto* range = reinterpret_cast<const KSDATARANGE_AUDIO*>(second.DataRanges[i]);
    EXPECT_EQ(range->DataRange.SubFormat, expected[i]);
    EXPECT_EQ(range->MaximumBitsPerSample, 16u);
  }
  // The extra pin is an outgoing bridge in the S/PDIF interface category with no communication.
  const KSPIN_DESCRIPTOR_EX& bridge = descriptor.PinDescriptors[2];
  EXPECT_EQ(bridge.PinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
  EXPECT_EQ(*bridge.PinDescriptor.Category, KSNODETYPE_SPDIF_INTERFACE);
  EXPECT_EQ(bridge.PinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
}

TEST_F(AudioFilterFactoryTest, PinsFollowTheFilterType) {
  struct Case {
    ULONG kind;
    bool capture;
    ULONG type;
    KSPIN_DATAFLOW streamingFlow;
    ULONG streamingFlags;
    KSPIN_DATAFLOW bridgeFlow;
    const GUID* bridgeCategory;
  };
  // Kind 0 gives type 1 for capture and type 2 for render, and kind-1 capture gives type 4. A
  // kind-2 render endpoint is built like a capture one: pin 0 sends data out and the bridge takes
  // it in.
  const Case cases[] = {
      {0, true, 1, KSPIN_DATAFLOW_OUT, 0x10011, KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR},
      {0, false, 2, KSPIN_DATAFLOW_IN, 0x10001, KSPIN_DATAFLOW_OUT, &KSNODETYPE_LINE_CONNECTOR},
      {1, true, 4, KSPIN_DATAFLOW_OUT, 0x10011, KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR},
      {2, false, 1, KSPIN_DATAFLOW_OUT, 0x10011, KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR},
  };
  ULONG made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.capture ? " capture" : " render"));
    std::u16string name = u"Line " + std::u16string(1, static_cast<char16_t>(u'1' + made++));
    AudioFilterFactory* factory = Make(Endpoint(name.c_str(), c.kind, c.capture, 2, PIN_NAME_LINE_1_2));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->FilterType(), c.type);
    const KSFILTER_DESCRIPTOR& descriptor = *factory->Descriptor();
    ASSERT_EQ(descriptor.PinDescriptorsCount, 2u);
    EXPECT_EQ(descriptor.PinDescriptors[0].PinDescriptor.DataFlow, c.streamingFlow);
    EXPECT_EQ(descriptor.PinDescriptors[0].Flags, c.streamingFlags);
    EXPECT_EQ(descriptor.PinDescriptors[0].PinDescriptor.DataRangesCount, 2u);
    EXPECT_EQ(descriptor.PinDescriptors[1].PinDescriptor.DataFlow, c.bridgeFlow);
    EXPECT_EQ(*descriptor.PinDescriptors[1].PinDescriptor.Category, *c.bridgeCategory);
    // The bridge pin takes its name GUID from the endpoint's pin name.
    EXPECT_EQ(*descriptor.PinDescriptors[1].PinDescriptor.Name, PinNameTable[PIN_NAME_LINE_1_2].Guid);
  }
}

// The dump must hold a key ending in the reference string formed from the endpoint name. It must
// also hold the CLSID value and the name, unchanged, as FriendlyName.
TEST_F(AudioFilterFactoryTest, WritesTheInterfaceValuesUnderTheReferenceString) {
  ASSERT_NE(Make(Endpoint(u"Line 1/2I", 0, true, 2, PIN_NAME_LINE_1_2)), nullptr);
  const std::string dump = Platform::Registry::RegistryStore::Instance().Dump(
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses");
  EXPECT_NE(dump.find("#LINE12I\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"CLSID\" REG_SZ \"{17CCA71B-ECD7-11D0-B908-00A0C9223196}\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"FriendlyName\" REG_SZ \"Line 1/2I\""), std::string::npos) << dump;
}

TEST_F(AudioFilterFactoryTest, NoChannelsGiveNoFactory) {
  EXPECT_EQ(Make(Endpoint(u"Line 1/2I", 0, true, 0, PIN_NAME_LINE_1_2)), nullptr);
}

TEST_F(AudioFilterFactoryTest, FactoryWhoseRegisterFailedIsDestroyedNotReturned) {
  // Counted first, so anything the failed creation left allocated shows up as a difference
  // afterwards.
  const size_t before = Platform::Ks::LiveObjectCount();
  // The bag's entry cannot be had: the factory would reach no owner.
  FailPoolAllocations(PoolTag("KSbg"), 1);
  EXPECT_EQ(Make(Endpoint(u"Line 1/2I", 0, true, 2, PIN_NAME_LINE_1_2)), nullptr);
  // Clears the failure injection so later allocations succeed.
  FailPoolAllocations(0, 0);
  EXPECT_EQ(Platform::Ks::LiveObjectCount(), before);
}

// Name, kind, capture flag and pin name must all agree for a match. Channel count, first channel
// and rate bounds may differ.
TEST_F(AudioFilterFactoryTest, MatchesOnNameKindFlagsAndPinName) {
  AudioFilterFactory* factory = Make(Endpoint(u"Line 1/2O", 0, false, 2, PIN_NAME_LINE_1_2));
  ASSERT_NE(factory, nullptr);
  struct Case {
    const char* name;
    AudioEndpointRecord record;
    bool matches;
  };
  AudioEndpointRecord moreChannels = Endpoint(u"Line 1/2O", 0, false, 4, PIN_NAME_LINE_1_2);
  moreChannels.FirstChannel = 6;
  moreChannels.MinimumRate = 48000;
  const Case cases[] = {
      {"same endpoint", Endpoint(u"Line 1/2O", 0, false, 2, PIN_NAME_LINE_1_2), true},
      {"channels, first channel and rates may differ", moreChannels, true},
      {"another name", Endpoint(u"Line 3/4O", 0, false, 2, PIN_NAME_LINE_1_2), false},
      {"another kind", Endpoint(u"Line 1/2O", 1, false, 2, PIN_NAME_LINE_1_2), false},
      {"capture", Endpoint(u"Line 1/2O", 0, true, 2, PIN_NAME_LINE_1_2), false},
      {"another pin name", Endpoint(u"Line 1/2O", 0, false, 2, PIN_NAME_SPDIF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(factory->Matches(c.record), c.matches);
  }
}

TEST_F(AudioFilterFactoryTest, RateAndChannelUpdatesReachEveryRange) {
  AudioFilterFactory* factory = Make(Endpoint(u"S/PDIFO", 1, false, 2, PIN_NAME_SPDIF));
  ASSERT_NE(factory, nullptr);
  // Both updates come after creation and must reach every range of pins 0 and 1, not only the
  // first.
  factory->SetChannelCount(6);
  factory->SetRateRange(48000, 96000);
  const KSFILTER_DESCRIPTOR& descriptor = *factory->Descriptor();
  for (ULONG pin = 0; pin < 2; ++pin) {
    const KSPIN_DESCRIPTOR& core = descriptor.PinDescriptors[pin].PinDescriptor;
    for (ULONG i = 0; i < core.DataRangesCount; ++i) {
      SCOPED_TRACE("pin " + std::to_string(pin) + " range " + std::to_string(i));
      const auto* range = reinterpret_cast<const KSDATARANGE_AUDIO*>(core.DataRanges[i]);
      EXPECT_EQ(range->MaximumChannels, 6u);
      EXPECT_EQ(range->MinimumSampleFrequency, 48000u);
      EXPECT_EQ(range->MaximumSampleFrequency, 96000u);
    }
  }
}

}  // namespace

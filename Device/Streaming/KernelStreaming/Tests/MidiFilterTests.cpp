/*
 * Tests for the MIDI filter factories, filters and pins that the device context publishes, using
 * the same plug-in fixture. MidiFilterTest plugs the device in for every test. It can open the
 * published filter through its enabled interface and sends synthesizer node properties behind a
 * KSP_NODE header. TearDown closes any filter still open before the fixture removes the device.
 * Other tests call the static helpers directly: descriptor building, reference string forming,
 * port parameter granting, data intersection and format checks. With one port group on the device,
 * one factory of kind 2 is the baseline that many tests compare against.
 */
#include "Device/Streaming/KernelStreaming/MidiFilter.h"
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/KernelStreaming/MidiPin.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/Testing/KsDeviceContextFixture.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KsDeviceContextFixture;

// The fixture's device has one MIDI port group, named "Kestrel", with a render and a capture port.
constexpr char16_t KestrelReference[] = u"KESTREL";

// KsGetFirstChild and KsGetNextSibling need the device mutex, which KsAcquireDevice takes.
// FromKsFactory answers null for a child that is not a MIDI factory, so only MIDI factories are
// collected.
std::vector<MidiFilterFactory*> MidiFactories(PKSDEVICE device) {
  std::vector<MidiFilterFactory*> found;
  KsAcquireDevice(device);
  for (PVOID child = KsGetFirstChild(device); child != nullptr; child = KsGetNextSibling(child)) {
    if (MidiFilterFactory* midi = MidiFilterFactory::FromKsFactory(static_cast<PKSFILTERFACTORY>(child))) {
      found.push_back(midi);
    }
  }
  KsReleaseDevice(device);
  return found;
}

// Returns every enabled interface whose reference string matches, one entry per category it was
// registered under, which is how tests count categories.
std::vector<Platform::Ks::EnabledInterface> InterfacesOf(std::u16string_view reference) {
  std::vector<Platform::Ks::EnabledInterface> found;
  for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.ReferenceString == reference) found.push_back(item);
  }
  return found;
}

class MidiFilterTest : public KsDeviceContextTest {
 protected:
  void SetUp() override {
    KsDeviceContextTest::SetUp();
    Load();
    ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  }
  void TearDown() override {
    // An open filter keeps the context from going idle (see OpenFilterIsListedUntilClosed), so it
    // is closed before the fixture removes the device.
    if (filter != nullptr) Platform::Ks::CloseObject(filter);
    KsDeviceContextTest::TearDown();
  }

  void OpenKestrelFilter() {
    const auto interfaces = InterfacesOf(KestrelReference);
    ASSERT_FALSE(interfaces.empty());
    // Opens through the first matching interface; a test that closes the filter itself resets the
    // pointer so that TearDown does not close it twice.
    ASSERT_EQ(Platform::Ks::OpenFilter(interfaces.front().Path, &filter), STATUS_SUCCESS);
  }

  // A GET or SET of a synthesizer node property; the answer lands in `data`.
  NTSTATUS NodeRequest(ULONG id, ULONG flags, ULONG node, const void* extra, ULONG extraSize, void* data,
                       ULONG dataSize, ULONG_PTR* information) {
    // The buffer holds the KSP_NODE header followed directly by any extra input, as a GET of port
    // parameters needs the asked SYNTH_PORTPARAMS after the node.
    std::vector<unsigned char> input(sizeof(KSP_NODE) + extraSize);
    // KSPROPERTY_TYPE_TOPOLOGY is added to every request so that the node id in the header is
    // used; the reserved field stays 0.
    const KSP_NODE request{{KSPROPSETID_Synth, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, node, 0};
    std::memcpy(input.data(), &request, sizeof(request));
    if (extraSize != 0) std::memcpy(input.data() + sizeof(request), extra, extraSize);
    return Platform::Ks::PropertyRequest(filter, UserMode, input.data(), static_cast<ULONG>(input.size()), data,
                                         dataSize, information);
  }

  Platform::Ks::OpenObject* filter = nullptr;
};

TEST_F(MidiFilterTest, OnePortGroupGivesOneFilterOfKindTwoWithThePortsName) {
  const auto factories = MidiFactories(device);
  ASSERT_EQ(factories.size(), 1u);
  EXPECT_EQ(factories[0]->Kind(), MidiFilterFactory::CaptureAndRender);
  EXPECT_EQ(factories[0]->RenderPort(), 0);
  EXPECT_EQ(factories[0]->CapturePort(), 0);
  EXPECT_TRUE(factories[0]->IsEnabled());
  // The spy port mirroring the render port is the last capture port, hidden from MIDI filters.
  MidiConfigurationBlock block{};
  ASSERT_EQ(Context().DeviceModel()->GetMidiConfiguration(&block), S_OK);
  // The second capture port is the spy port; its negative group ID is what keeps it out of the
  // port group's filter.
  ASSERT_EQ(block.NumCapturePorts, 2u);
  EXPECT_LT(block.CapturePortGroupIDs[1], 0);
  std::vector<GUID> categories;
  for (const auto& item : InterfacesOf(KestrelReference)) categories.push_back(item.Category);
  // Kind 2 registers one interface per category, in audio, capture, render order.
  EXPECT_EQ(categories, (std::vector<GUID>{KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER}));
}

TEST_F(MidiFilterTest, DescriptorsFollowTheKind) {
  struct Case {
    ULONG kind;
    LONG capture;
    LONG render;
    std::vector<KSPIN_DATAFLOW> flows;
    std::vector<ULONG> instances;
    std::vector<ULONG> rangeCounts;
    ULONG nodes;
    std::vector<KSTOPOLOGY_CONNECTION> connections;
    std::vector<GUID> categories;
  };
  // Each connection reads {from node, from pin, to node, to pin}, where KSFILTER_NODE means a
  // filter pin; on a synthesizer node, pin 1 is the input and pin 0 the output. For kind 2, pin 1
  // feeds node 0 into bridge pin 2, bridge pin 3 feeds node 1 into pin 4, and pin 0 joins pin 2
  // directly.
  const KSTOPOLOGY_CONNECTION f0ToF2{KSFILTER_NODE, 0, KSFILTER_NODE, 2}, f1ToNode0{KSFILTER_NODE, 1, 0, 1},
      node0ToF2{0, 0, KSFILTER_NODE, 2}, f3ToNode1{KSFILTER_NODE, 3, 1, 1}, node1ToF4{1, 0, KSFILTER_NODE, 4},
      f0ToNode0{KSFILTER_NODE, 0, 0, 1}, node0ToF1{0, 0, KSFILTER_NODE, 1};
  // Pins with 0 possible instances are bridge pins, carrying the MIDI bus subformat with no name,
  // framing or intersect handler; pins with 4 instances stream. Kind 0 has only the capture path,
  // kind 1 only the render path and kind 2 both, with one synthesizer node per path.
  const Case cases[] = {
      {0, 0, -1, {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {0, 4}, {1, 2}, 1, {f0ToNode0, node0ToF1},
       {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE}},
      {1, -1, 0, {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT}, {4, 4, 0}, {1, 1, 1}, 1,
       {f0ToF2, f1ToNode0, node0ToF2}, {KSCATEGORY_AUDIO, KSCATEGORY_RENDER}},
      {2, 0, 0,
       {KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT, KSPIN_DATAFLOW_IN, KSPIN_DATAFLOW_OUT},
       {4, 4, 0, 0, 4}, {1, 1, 1, 1, 2}, 2, {f0ToF2, f1ToNode0, node0ToF2, f3ToNode1, node1ToF4},
       {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // Once registered, the factory belongs to its kernel-streaming factory's bag.
    auto* factory = new (NonPagedPoolNx, MidiFilterFactory::FactoryTag) MidiFilterFactory(c.kind, c.capture, c.render);
    // The group's own name is taken by the published filter of kind 2.
    ASSERT_EQ(factory->Register(Context(), c.kind == 2 ? u"Kestrel second" : u"Kestrel"), S_OK);
    const KSFILTER_DESCRIPTOR& d = *factory->Descriptor();
    ASSERT_EQ(d.PinDescriptorsCount, c.flows.size());
    EXPECT_EQ(d.PinDescriptorSize, 136u);
    EXPECT_EQ(d.NodeDescriptorSize, 24u);
    EXPECT_EQ(*d.ReferenceGuid, MidiFilterFactory::ReferenceGuid);
    for (ULONG pin = 0; pin < d.PinDescriptorsCount; ++pin) {
      SCOPED_TRACE("pin " + std::to_string(pin));
      const KSPIN_DESCRIPTOR_EX& p = d.PinDescriptors[pin];
      EXPECT_EQ(p.PinDescriptor.DataFlow, c.flows[pin]);
      EXPECT_EQ(p.InstancesPossible, c.instances[pin]);
      EXPECT_EQ(p.PinDescriptor.DataRangesCount, c.rangeCounts[pin]);
      const bool streaming = c.instances[pin] != 0;
      EXPECT_EQ(p.Flags, streaming ? 0x10001u : 0u);
      EXPECT_EQ(p.PinDescriptor.Communication, streaming ? KSPIN_COMMUNICATION_SINK : KSPIN_COMMUNICATION_NONE);
      EXPECT_EQ(p.IntersectHandler != nullptr, streaming);
      EXPECT_EQ(p.AllocatorFraming != nullptr, streaming);
      EXPECT_EQ(p.PinDescriptor.Name != nullptr, streaming);
      EXPECT_EQ(*p.PinDescriptor.Category, KSCATEGORY_AUDIO);
      const GUID& subFormat = p.PinDescriptor.DataRanges[0]->SubFormat;
      EXPECT_EQ(subFormat == KSDATAFORMAT_SUBTYPE_MIDI_BUS, !streaming);
      if (streaming) {
        const KS_FRAMING_ITEM& item = p.AllocatorFraming->FramingItem[0];
        // An OUT pin is the capture side: it asks for no frame count and 4096-byte frames, while
        // render pins ask for two frames of 8192 bytes.
        const bool capture = p.PinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
        EXPECT_EQ(item.Frames, capture ? 0u : 2u);
        EXPECT_EQ(item.FramingRange.Range.MinFrameSize, capture ? 4096u : 8192u);
        EXPECT_EQ(item.FramingRange.Range.MaxFrameSize, capture ? 4096u : 8192u);
        EXPECT_EQ(item.Flags, 0x80000003u);
      }
    }
    EXPECT_EQ(d.NodeDescriptorsCount, c.nodes);
    for (ULONG node = 0; node < d.NodeDescriptorsCount; ++node) {
      EXPECT_EQ(*d.NodeDescriptors[node].Type, KSNODETYPE_SYNTHESIZER);
      EXPECT_EQ(d.NodeDescriptors[node].AutomationTable, &MidiFilter::SynthNodeAutomation);
    }
    ASSERT_EQ(d.ConnectionsCount, c.connections.size());
    for (ULONG i = 0; i < d.ConnectionsCount; ++i) {
      SCOPED_TRACE("connection " + std::to_string(i));
      EXPECT_EQ(std::memcmp(&d.Connections[i], &c.connections[i], sizeof(KSTOPOLOGY_CONNECTION)), 0);
    }
    EXPECT_EQ(std::vector<GUID>(d.Categories, d.Categories + d.CategoriesCount), c.categories);
    // Register refuses a factory that has already built its descriptor, whatever name it is given.
    EXPECT_EQ(factory->Register(Context(), u"Kestrel"), E_FAIL) << "a second build";
    // The KS device header sits at the start of the FDO's device extension; freeing the create
    // items registered with this factory as context lets the next case register from a clean set.
    KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(Context().FunctionalDeviceObject()->DeviceExtension);
    KsAcquireDevice(device);
    KsFreeObjectCreateItemsByContext(header, factory->KsFactory());
    KsReleaseDevice(device);
  }
}

TEST(MidiReferenceString, CleansUpTo26CharactersAndMarksTheDirection) {
  struct Case {
    const char16_t* name;
    ULONG kind;
    std::u16string reference;
  };
  const Case cases[] = {
      {u"Kestrel", 2, u"KESTREL"},
      {u"Kestrel", 0, u"KESTRELI"},
      {u"Kestrel", 1, u"KESTRELO"},
      {u"Port\u00A01 (a-b)", 1, u"PORT_1ABO"},
      {u"abcdefghijklmnopqrstuvwxyz0123", 0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZI"},
      {u"", 2, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    // 28 characters hold the 26 kept, one direction letter and the terminator.
    WCHAR reference[28];
    MidiFilterFactory::FormMidiReferenceString(c.name, c.kind, reference);
    EXPECT_EQ(std::u16string(reference), c.reference);
  }
}

TEST_F(MidiFilterTest, CreateAnswersNoneWithoutPortsOrForAPortBeyondTheConfiguration) {
  struct Case {
    ULONG kind;
    LONG capture;
    LONG render;
  };
  // Kind 2 with no port, capture port 5 and render port 7 beyond the fixture's ports, and the
  // unknown kind 3 are all refused, and the unchanged count shows that no factory was added.
  for (const Case& c : {Case{2, -1, -1}, Case{0, 5, -1}, Case{1, -1, 7}, Case{3, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.capture) + " " + std::to_string(c.render));
    EXPECT_EQ(MidiFilterFactory::Create(Context(), c.kind, c.capture, c.render), nullptr);
  }
  EXPECT_EQ(MidiFactories(device).size(), 1u);
}

TEST_F(MidiFilterTest, AFactoryWhoseRegistrationFailedIsDestroyed) {
  // Read first so that the check below sees only what this Create left behind.
  const SIZE_T blocksBefore = PoolUsageOf(MidiFilterFactory::FactoryTag).blocks;
  // The first descriptor allocation fails, so Register fails after the factory itself was
  // allocated; Create must then free that factory, since no bag has taken it.
  FailPoolAllocations(MidiFilterFactory::DescriptorTag, 1);
  EXPECT_EQ(MidiFilterFactory::Create(Context(), MidiFilterFactory::CaptureOnly, 0, -1), nullptr);
  EXPECT_EQ(PoolUsageOf(MidiFilterFactory::FactoryTag).blocks, blocksBefore);
  EXPECT_EQ(PoolUsageOf(MidiFilterFactory::DescriptorTag).blocks, 2u) << "only the published factory's";
  EXPECT_EQ(MidiFactories(device).size(), 1u);
}

TEST_F(MidiFilterTest, RestartWithTheFilterOpenEnablesTheKeptFactory) {
  OpenKestrelFilter();
  const auto before = MidiFactories(device);
  // Stopping with a filter open keeps the factory (the same pointers come back) but disables it
  // and withdraws its interfaces.
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  EXPECT_TRUE(InterfacesOf(KestrelReference).empty());
  ASSERT_EQ(MidiFactories(device), before);
  EXPECT_FALSE(before[0]->IsEnabled());
  ASSERT_EQ(pnp->StartDevice(device), STATUS_SUCCESS);
  // The start re-enables the kept factory rather than building a new one, and publishes its three
  // interfaces again.
  EXPECT_EQ(MidiFactories(device), before);
  EXPECT_TRUE(before[0]->IsEnabled());
  EXPECT_EQ(InterfacesOf(KestrelReference).size(), 3u);
}

TEST_F(MidiFilterTest, OpenFilterIsListedUntilClosed) {
  OpenKestrelFilter();
  PKSFILTER ks = Platform::Ks::FilterOf(filter);
  ASSERT_NE(ks->Context, nullptr);
  // The callback is handed each active MIDI filter's context; answering true for any non-null one
  // turns the query into "is any filter open".
  auto listed = [](PVOID context, ULONG_PTR) { return context != nullptr; };
  EXPECT_TRUE(Context().IsAnyMidiFilterActive(listed, 0));
  EXPECT_FALSE(Context().IsIdle());
  Platform::Ks::CloseObject(filter);
  filter = nullptr;
  EXPECT_FALSE(Context().IsAnyMidiFilterActive(listed, 0));
  EXPECT_TRUE(Context().IsIdle());
}

TEST_F(MidiFilterTest, SynthCapsNameTheNodesDirection) {
  OpenKestrelFilter();
  struct Case {
    ULONG node;
    GUID guid;
    std::u16string description;
  };
  // Node 0 is the render node ("Out") and node 1 the capture node ("In"), each with its own caps
  // GUID; both descriptions end in a space.
  const Case cases[] = {{0, Platform::GuidLiteral("D3F0CE1C-FFFC-11D1-81B0-0060083316C1"), u"MIDI Out "},
                        {1, Platform::GuidLiteral("D3F0CE1D-FFFC-11D1-81B0-0060083316C1"), u"MIDI In "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    SYNTHCAPS caps;
    // Filling with 0x5A lets the checks see which fields the handler wrote and whether the rest of
    // Description was cleared.
    std::memset(&caps, 0x5A, sizeof(caps));
    ULONG_PTR information = 0;
    ASSERT_EQ(NodeRequest(KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, c.node, nullptr, 0, &caps, sizeof(caps),
                          &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, sizeof(SYNTHCAPS));
    EXPECT_EQ(caps.Guid, c.guid);
    EXPECT_EQ(caps.Flags, 2u);
    EXPECT_EQ(caps.MemorySize, 0u);
    EXPECT_EQ(caps.MaxChannelGroups, 1u);
    EXPECT_EQ(caps.MaxVoices, 0xFFFFFFFFu);
    EXPECT_EQ(caps.MaxAudioChannels, 0xFFFFFFFFu);
    EXPECT_EQ(caps.EffectFlags, 0u);
    EXPECT_EQ(std::u16string(caps.Description), c.description);
    EXPECT_EQ(caps.Description[127], 0) << "the field is zeroed first";
  }
}

TEST_F(MidiFilterTest, NodeRequestsBeyondTheNodesOrTooShortAreRefused) {
  OpenKestrelFilter();
  SYNTHCAPS caps{};
  ULONG_PTR information = 0;
  // Node 2 does not exist in a filter with two nodes, and the refused request reports no bytes
  // written.
  EXPECT_FALSE(NT_SUCCESS(NodeRequest(KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, 2, nullptr, 0, &caps, sizeof(caps),
                                      &information)));
  EXPECT_EQ(information, 0u);
  SYNTH_PORTPARAMS granted{};
  // The request without the parameters that should follow it.
  EXPECT_EQ(NodeRequest(KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET, 0, nullptr, 0, &granted, sizeof(granted),
                        &information),
            STATUS_INVALID_BUFFER_SIZE);
  // A buffer shorter than SYNTHCAPS is refused as well.
  EXPECT_FALSE(NT_SUCCESS(NodeRequest(KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, 0, nullptr, 0, &caps, 295,
                                      &information)));
}

TEST(MidiPortParameters, GrantOneChannelGroupWhateverTheMask) {
  struct Case {
    ULONG mask;
    ULONG groups;
    ULONG grantedMask;
    NTSTATUS status;
  };
  // The granted mask keeps only bit 0x2 of the asked one, and one channel group is always granted.
  // In these cases NOT_ALL_ASSIGNED comes exactly when bit 0x2 was asked and the group count was
  // not 1. 0x2 with 4 groups fails, 0x2 with 1 succeeds, all bits with 0 groups grants 0x2 and
  // fails, and all bits but 0x2 grants 0 and succeeds even with 9 groups.
  const Case cases[] = {
      {0x2, 4, 0x2, STATUS_NOT_ALL_ASSIGNED}, {0x2, 1, 0x2, STATUS_SUCCESS},  {0x0, 4, 0x0, STATUS_SUCCESS},
      {0xFFFFFFFF, 0, 0x2, STATUS_NOT_ALL_ASSIGNED}, {0xFFFFFFFD, 9, 0x0, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.groups));
    // Fields in order: valid mask, voices, channel groups, audio channels, sample rate, effects,
    // share.
    const SYNTH_PORTPARAMS asked{c.mask, 32, c.groups, 2, 48000, 7, 1};
    SYNTH_PORTPARAMS granted{};
    EXPECT_EQ(MidiFilter::GrantPortParameters(asked, &granted), c.status);
    EXPECT_EQ(granted.ValidParams, c.grantedMask);
    EXPECT_EQ(granted.ChannelGroups, 1u);
    EXPECT_EQ(granted.Voices, 32u);
    EXPECT_EQ(granted.SampleRate, 48000u);
    EXPECT_EQ(granted.Share, 1u);
  }
}

TEST_F(MidiFilterTest, PortParametersAskingFourGroupsAnswerOneNotAllAssigned) {
  OpenKestrelFilter();
  // Through the node property the same grant comes back, and information still reports a whole
  // SYNTH_PORTPARAMS written despite the status.
  const SYNTH_PORTPARAMS asked{SYNTH_PORTPARAMS_CHANNELGROUPS, 16, 4, 2, 44100, 0, 0};
  SYNTH_PORTPARAMS granted{};
  ULONG_PTR information = 0;
  EXPECT_EQ(NodeRequest(KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET, 1, &asked, sizeof(asked), &granted,
                        sizeof(granted), &information),
            STATUS_NOT_ALL_ASSIGNED);
  EXPECT_EQ(information, sizeof(granted));
  EXPECT_EQ(granted.ChannelGroups, 1u);
  EXPECT_EQ(granted.Voices, 16u);
}

TEST_F(MidiFilterTest, ChannelGroupsAreAlwaysOneForGetAndSet) {
  OpenKestrelFilter();
  // Even a SET of 8 groups reads back as 1, because the handler writes 1 into the buffer for both
  // request types.
  for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
    SCOPED_TRACE(flags);
    ULONG groups = 8;
    ULONG_PTR information = 0;
    EXPECT_EQ(NodeRequest(KSPROPERTY_SYNTH_CHANNELGROUPS, flags, 0, nullptr, 0, &groups, sizeof(groups), &information),
              STATUS_SUCCESS);
    EXPECT_EQ(groups, 1u);
  }
}

TEST_F(MidiFilterTest, ClocksReadThePerformanceCounterAndTheLatencyClockRunsFourMsAhead) {
  // Advancing first makes Now() far from zero, so a clock that answered 0 would fail the match.
  Platform::Clock::AdvanceBy(123'456'789);
  OpenKestrelFilter();
  LONGLONG master = 0;
  ULONG_PTR information = 0;
  const KSPROPERTY clock{KSPROPSETID_SynthClock, KSPROPERTY_SYNTH_MASTERCLOCK, KSPROPERTY_TYPE_GET};
  // The bytes after the KSPROPERTY header stay zero to fill out the 32-byte input.
  unsigned char input[32] = {};
  std::memcpy(input, &clock, sizeof(clock));
  ASSERT_EQ(Platform::Ks::PropertyRequest(filter, UserMode, input, sizeof(input), &master, sizeof(master), &information),
            STATUS_SUCCESS);
  LONGLONG latency = 0;
  ASSERT_EQ(NodeRequest(KSPROPERTY_SYNTH_LATENCYCLOCK, KSPROPERTY_TYPE_GET, 0, nullptr, 0, &latency, sizeof(latency),
                        &information),
            STATUS_SUCCESS);
  EXPECT_EQ(master, Platform::Clock::Now());
  // The latency clock reads 40,000 ticks after the master clock, which the test name gives as four
  // milliseconds.
  EXPECT_EQ(latency - master, 40'000);
  // A set is taken and changes nothing.
  std::memcpy(input, &clock, sizeof(clock));
  reinterpret_cast<KSPROPERTY*>(input)->Flags = KSPROPERTY_TYPE_SET;
  LONGLONG wanted = 5;
  EXPECT_EQ(Platform::Ks::PropertyRequest(filter, UserMode, input, sizeof(input), &wanted, sizeof(wanted), &information),
            STATUS_SUCCESS);
  // The request must be 32 bytes long.
  EXPECT_FALSE(NT_SUCCESS(
      Platform::Ks::PropertyRequest(filter, UserMode, &clock, sizeof(clock), &master, sizeof(master), &information)));
}

KSDATARANGE Range(const GUID& major, const GUID& sub, const GUID& specifier) {
  // The four ULONGs are format size, flags, sample size and reserved, followed by major format,
  // subformat and specifier.
  return KSDATARANGE{sizeof(KSDATARANGE), 0, 0, 0, major, sub, specifier};
}

TEST(MidiPinIntersect, AnswersTheCallersHeaderForMusicOrNoSpecifier) {
  struct Case {
    KSDATARANGE caller;
    ULONG bufferSize;
    NTSTATUS status;
  };
  // Used only as a specifier that is not NONE.
  const GUID other = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  // The offered range is MIDI with no specifier. A caller's range succeeds when its major type is
  // music or its specifier is NONE, and the answer is a copy of the caller's 64-byte header. A
  // zero-size buffer is a size query, answered with STATUS_BUFFER_OVERFLOW and size 64; a 63-byte
  // buffer is too small. Neither of these writes any byte.
  const Case cases[] = {
      {Range(KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, other), 64, STATUS_SUCCESS},
      {Range(KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_NONE), 80, STATUS_SUCCESS},
      {Range(KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, other), 64, STATUS_INVALID_PARAMETER},
      {Range(KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, other), 0, STATUS_BUFFER_OVERFLOW},
      {Range(KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, other), 63, STATUS_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    KSDATARANGE caller = c.caller;
    KSDATARANGE offered = Range(KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE);
    std::vector<unsigned char> answer(c.bufferSize, 0xA5);
    ULONG size = 0;
    EXPECT_EQ(MidiPin::Intersect(nullptr, nullptr, nullptr, &caller, &offered, c.bufferSize,
                                 answer.empty() ? nullptr : answer.data(), &size),
              c.status);
    // For a refused range the reported size is not checked.
    if (c.status == STATUS_INVALID_PARAMETER) continue;
    EXPECT_EQ(size, 64u);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(std::memcmp(answer.data(), &caller, 64), 0);
    } else {
      EXPECT_EQ(answer, std::vector<unsigned char>(c.bufferSize, 0xA5)) << "nothing written";
    }
  }
}

TEST(MidiPinFormat, TakesOnlyMidiAndDirectMusic) {
  struct Case {
    GUID subFormat;
    NTSTATUS status;
  };
  // MIDI_BUS is the bridge pins' subformat, and like PCM it is refused for a streaming connection.
  for (const Case& c : {Case{KSDATAFORMAT_SUBTYPE_MIDI, STATUS_SUCCESS}, Case{KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, STATUS_SUCCESS},
                        Case{KSDATAFORMAT_SUBTYPE_MIDI_BUS, STATUS_NO_MATCH}, Case{KSDATAFORMAT_SUBTYPE_PCM, STATUS_NO_MATCH}}) {
    SCOPED_TRACE(Platform::FormatGuid(c.subFormat, true));
    KSDATAFORMAT format = Range(KSDATAFORMAT_TYPE_MUSIC, c.subFormat, KSDATAFORMAT_SPECIFIER_NONE);
    KSPIN pin{};
    pin.ConnectionFormat = &format;
    EXPECT_EQ(MidiPin::SetDataFormat(&pin, nullptr, nullptr, &format, nullptr), c.status);
  }
}

}  // namespace

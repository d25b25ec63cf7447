// The product's device model on the simulated Kestrel's own descriptors: a real descriptor parser,
// owned by the model as KestrelDevice::Create gives it one, behind an engine double that hands out
// the descriptors and strings the USB layer reads from the device. What the model answers from the
// descriptors and its product tables is checked here; what only the engine knows comes from the
// double.
#include "Device/Streaming/Model/KestrelDevice.h"

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Model/PinNameTable.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Device/Streaming/Usb/Testing/ParserTestDevice.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;
using Platform::Registry::RegistryStore;
using Platform::Usb::DeviceVariant;
using Platform::Usb::MakeDevice;

std::u16string Wide(PCWSTR text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

std::vector<std::u16string> Names(PWSTR* names, ULONGLONG count) {
  std::vector<std::u16string> texts;
  for (ULONGLONG i = 0; i < count; ++i) texts.push_back(Wide(names[i]));
  return texts;
}

// Gives a device other ids and another product string than the built-in ones, so that an answer
// shows where it comes from.
TestDescriptors Renamed(TestDescriptors descriptors) {
  std::vector<UCHAR>& device = descriptors.device;
  device[8] = 0x34;  // idVendor 0x1234
  device[9] = 0x12;
  device[10] = 0x78;  // idProduct 0x5678
  device[11] = 0x56;
  const UCHAR iProduct = device[15];
  if (descriptors.strings.size() <= iProduct) descriptors.strings.resize(iProduct + 1u);
  descriptors.strings[iProduct] = Platform::Usb::StringDescriptorBytes(u"Kestrel Mk2");
  return descriptors;
}

class KestrelDescriptorsTest : public DeviceModelTestBase {
 protected:
  void SetUp() override {
    DeviceModelTestBase::SetUp();
    Serve(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
    BuildModel(new (NonPagedPoolNx, TestTag) USBDescParser());
  }

  // Has the engine double hand out `served` as the USB layer would: whole configurations only.
  void Serve(TestDescriptors served) {
    descriptors = std::move(served);
    engine.deviceDescriptor = reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(descriptors.device.data());
    engine.configurationDescriptor =
        reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(descriptors.configuration.data());
    ASSERT_LE(engine.configurationDescriptor->wTotalLength, descriptors.configuration.size());
    engine.stringReader = [](PVOID served, UCHAR index, PULONG returnedBytes) {
      return ReadTestString(*static_cast<const TestDescriptors*>(served), index, returnedBytes);
    };
    engine.stringReaderContext = &descriptors;
  }

  StreamConfigurationBlock Published() {
    StreamConfigurationBlock block{};
    EXPECT_EQ(model->GetAudioConfiguration(&block), STATUS_SUCCESS);
    return block;
  }

  TestDescriptors descriptors;
};

const std::vector<ULONG> ProductRates(KestrelProduct::Rates, KestrelProduct::Rates + KestrelProduct::RateCount);

TEST_F(KestrelDescriptorsTest, BringUpPublishesTheProductsChannelsPinsAndRates) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsStarted());
  // The audio control interface comes from the descriptors.
  EXPECT_EQ(CallsTo("Engine.Configure"), (CallLog{"Engine.Configure(1, 0)"}));
  EXPECT_EQ(CallsTo("Engine.Open"), (CallLog{"Engine.Open(3, 10, 1)"}));

  const StreamConfigurationBlock block = Published();
  EXPECT_EQ(block.ConfigurationID, model->CurrentConfigurationId());
  struct Direction {
    const char* name;
    ULONGLONG inUse;
    ULONGLONG channels;
    PWSTR* channelNames;
    ULONGLONG segments;
    const StreamSegment* segmentList;
    ULONGLONG pins;
    PWSTR* pinNames;
    const PinLayout* pinLayout;
    std::vector<std::u16string> expectedNames;
  };
  const Direction directions[] = {
      {"capture", block.NumHardwareCaptureChannels, block.CaptureChannelCount, block.CaptureChannelNames,
       block.CaptureSegmentCount, block.CaptureSegments, block.CapturePinCount, block.CapturePinNames,
       block.CapturePinLayout, Numbered(u"In ", 8)},
      {"render", block.NumHardwareRenderChannels, block.RenderChannelCount, block.RenderChannelNames,
       block.RenderSegmentCount, block.RenderSegments, block.RenderPinCount, block.RenderPinNames,
       block.RenderPinLayout, Numbered(u"Out ", 4)},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.name);
    const ULONG expected = static_cast<ULONG>(d.expectedNames.size());
    EXPECT_EQ(d.inUse, expected);
    ASSERT_EQ(d.channels, expected);
    EXPECT_EQ(Names(d.channelNames, d.channels), d.expectedNames);
    ASSERT_EQ(d.segments, 1u);
    EXPECT_EQ(d.segmentList[0].Format, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN);
    EXPECT_EQ(d.segmentList[0].ChannelCount, expected);
    // Three channels or more make one pin over all of them.
    ASSERT_EQ(d.pins, 1u);
    EXPECT_EQ(Wide(d.pinNames[0]), Wide(PinNameTable[PIN_NAME_MULTICHANNEL].Name));
    EXPECT_EQ(d.pinLayout[0], (PinLayout{0, expected}));
  }
  EXPECT_EQ(std::vector<ULONG>(block.Rates, block.Rates + block.RateCount), ProductRates);
  EXPECT_EQ(block.MaxBufferFrames, KestrelProduct::MaxBufferFrames);
  EXPECT_EQ(block.MinBufferFrames, KestrelProduct::MinBufferFrames);
  for (ULONG i = 0; i < block.RateCount; ++i) {
    SCOPED_TRACE(block.Rates[i]);
    EXPECT_EQ(block.MaxFramesPerPacket[i], KestrelProduct::MaxFramesPerPacket[i]);
    EXPECT_EQ(block.SecondBufferGranularity[i], KestrelProduct::BufferGranularity[i]);
  }
}

TEST_F(KestrelDescriptorsTest, RatesComeFromTheProductTableWhateverTheClockOffers) {
  const std::vector<std::vector<ULONG>> offers = {{}, {48000}, {44100, 48000, 96000}};
  for (const auto& offer : offers) {
    SCOPED_TRACE(offer.size());
    model->Stop(STOP_REASON_PNP_STOP);
    engine.deviceRates = offer;
    ASSERT_TRUE(NT_SUCCESS(model->ApplyConfiguration()));
    const ULONG* rates = nullptr;
    ULONG count = 0;
    model->GetRateList(&count, &rates);
    EXPECT_EQ(std::vector<ULONG>(rates, rates + count), ProductRates);
  }
}

TEST_F(KestrelDescriptorsTest, RateQuestionsAreAnsweredFromThePublishedRates) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const struct {
    ULONG rate;
    bool supported;
    ULONG snappedIndex;
  } cases[] = {
      {44100, true, 0}, {48000, true, 1}, {96000, true, 3}, {192000, true, 5},
      {50000, false, 1}, {8000, false, 0}, {384000, false, 5}, {132300, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(model->IsSampleRateSupported(c.rate), c.supported);
    ULONG id = 0;
    EXPECT_EQ(model->SnapToRate(c.rate, &id), c.snappedIndex);
    EXPECT_EQ(id, model->CurrentConfigurationId());
  }
  EXPECT_EQ(model->GetBufferSizeGranularity(0), 16u);
  EXPECT_EQ(model->GetBufferSizeGranularity(KestrelProduct::RateCount), 32u) << "past the rates";
}

TEST_F(KestrelDescriptorsTest, IdentityComesFromTheDescriptorsAndStrings) {
  Serve(Renamed(FromDefinition(MakeDevice(DeviceVariant::Kestrel))));
  EXPECT_EQ(model->GetVendorId(), KestrelProduct::BuiltInVendorId) << "nothing attached yet";
  EXPECT_EQ(Wide(model->GetDeviceName()), Wide(KestrelProduct::NameWide));

  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_EQ(model->GetVendorId(), 0x1234u);
  EXPECT_EQ(model->GetProductId(), 0x5678u);
  EXPECT_EQ(Wide(model->GetDeviceName()), u"Kestrel Mk2");
  // The narrow product name is the product's own whatever the device calls itself.
  EXPECT_EQ(std::string(model->GetProductName()), "Kestrel");
  BOOLEAN audio = FALSE;
  BOOLEAN midi = FALSE;
  ASSERT_EQ(model->GetFunctionPresence(&audio, &midi), STATUS_SUCCESS);
  EXPECT_TRUE(audio);
  EXPECT_TRUE(midi);
  GUID clock{};
  EXPECT_EQ(model->GetClockSourceId(0, &clock), STATUS_SUCCESS);
}

TEST_F(KestrelDescriptorsTest, StreamingSetupSelectsTheKestrelsStreams) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const ParserRecord record = model->GetParserRecord(0);
  EXPECT_EQ(record.RenderInterface, Platform::Usb::KestrelRenderInterface);
  EXPECT_EQ(record.RenderAlternateSetting, 1);
  EXPECT_EQ(record.CaptureInterface, Platform::Usb::KestrelCaptureInterface);
  EXPECT_EQ(record.CaptureAlternateSetting, 1);

  const StreamingSetup* setup = model->GetStreamingSetup(0);
  ASSERT_NE(setup, nullptr);
  EXPECT_NE(setup, model->GetVendorInterfaceRecord());
  for (ULONG number = 0; number < StreamingSetupInterfaces; ++number) {
    SCOPED_TRACE(number);
    const bool streams =
        number == Platform::Usb::KestrelRenderInterface || number == Platform::Usb::KestrelCaptureInterface;
    EXPECT_EQ(setup->AlternateSettings[number], streams ? 1 : 0);
  }
  EXPECT_EQ(setup->BitResolution, 24u);
  // The feedback endpoint is there, but the capture stream carries the clock while it has channels.
  EXPECT_EQ(setup->ExplicitFeedback, 0u);
}

// A direction over two streaming interfaces streams only with both selected.
TEST_F(KestrelDescriptorsTest, StreamingSetupSelectsEveryInterfaceOfADirection) {
  Serve(FromDefinition(MakeDevice(DeviceVariant::FourChannelPipes)));
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const StreamingSetup* setup = model->GetStreamingSetup(0);
  ASSERT_NE(setup, nullptr);
  for (ULONG number = 0; number < StreamingSetupInterfaces; ++number) {
    SCOPED_TRACE(number);
    const bool streams = number == Platform::Usb::KestrelRenderInterface ||
                         number == Platform::Usb::KestrelCaptureInterface ||
                         number == Platform::Usb::KestrelSecondCaptureInterface ||
                         number == Platform::Usb::KestrelSecondRenderInterface;
    EXPECT_EQ(setup->AlternateSettings[number], streams ? 1 : 0);
  }
}

TEST_F(KestrelDescriptorsTest, MidiPortsCarryTheProductName) {
  CreateKeys(DriverKeyPath);
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_EQ(CallsTo("MidiPortManager.SetPortCounts"), (CallLog{"MidiPortManager.SetPortCounts(1, 2)"}));
  MidiConfigurationBlock midi{};
  ASSERT_EQ(model->GetMidiConfiguration(&midi), S_OK);
  EXPECT_EQ(midi.ConfigurationID, model->MidiConfigurationId());
  ASSERT_EQ(midi.NumRenderPorts, 1u);
  EXPECT_EQ(Names(midi.RenderPortNames, midi.NumRenderPorts), (std::vector<std::u16string>{u"Kestrel"}));
  ASSERT_EQ(midi.NumCapturePorts, 2u);
  EXPECT_EQ(Names(midi.CapturePortNames, midi.NumCapturePorts), (std::vector<std::u16string>{u"Kestrel", u"Kestrel"}));
  EXPECT_EQ(midi.HasSpyPorts, 1u);
  EXPECT_LT(midi.CapturePortGroupIDs[1], 0) << "the spy port serves the control clients only";

  Platform::Kernel::AdvanceTimeMs(MidiPortNameWriter::PeriodMs);
  EXPECT_TRUE(model->PortNameWriter().IsWritten());
  EXPECT_EQ(RegistryStore::Instance().Dump(DriverKeyPath), KestrelPortNamesDump);
}

// The parser keeps its records when it is attached again to the same descriptors, so a power-up
// hands the stream buffer nothing new and no client sees a format change.
TEST_F(KestrelDescriptorsTest, APowerUpKeepsTheConfigurationIds) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const ULONG audioId = model->CurrentConfigurationId();
  const ULONG midiId = model->MidiConfigurationId();
  model->Stop(STOP_REASON_POWER_DOWN);
  log.clear();
  EXPECT_TRUE(NT_SUCCESS(model->ApplyConfiguration()));
  EXPECT_TRUE(model->IsStarted());
  EXPECT_EQ(model->CurrentConfigurationId(), audioId);
  EXPECT_EQ(model->MidiConfigurationId(), midiId);
  EXPECT_TRUE(CallsTo("StreamBuffer.SetConfiguration").empty());
  EXPECT_TRUE(CallsTo("Owner.RebuildAudioFilterFactories").empty());
}

TEST_F(KestrelDescriptorsTest, ParseDescriptorsAnswersTheParsersVerdict) {
  const struct {
    DeviceVariant variant;
    size_t configuration;
    NTSTATUS status;
    bool audio;
    bool midi;
  } cases[] = {
      {DeviceVariant::Kestrel, 0, STATUS_SUCCESS, true, true},
      {DeviceVariant::FullSpeedClass1, 0, STATUS_SUCCESS, true, true},
      {DeviceVariant::SeveralConfigurations, 1, STATUS_SUCCESS, true, true},
      // A length below 2 ends the configuration: what precedes it is used.
      {DeviceVariant::ZeroLengthDescriptor, 0, STATUS_SUCCESS, true, false},
      {DeviceVariant::OneByteDescriptor, 0, STATUS_SUCCESS, true, false},
      {DeviceVariant::LengthPastTotal, 0, STATUS_DEVICE_DATA_ERROR, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::Usb::VariantName(c.variant));
    Serve(Renamed(FromDefinition(MakeDevice(c.variant), c.configuration)));
    EXPECT_EQ(model->ParseDescriptors(), c.status);
    BOOLEAN audio = FALSE;
    BOOLEAN midi = FALSE;
    model->GetFunctionPresence(&audio, &midi);
    if (NT_SUCCESS(c.status)) {
      EXPECT_EQ(audio != FALSE, c.audio);
      EXPECT_EQ(midi != FALSE, c.midi);
      EXPECT_EQ(model->GetVendorId(), 0x1234u);
      EXPECT_EQ(Wide(model->GetDeviceName()), u"Kestrel Mk2");
      continue;
    }
    // A refused device leaves the parser detached: the model falls back to its built-in identity.
    EXPECT_EQ(model->GetVendorId(), KestrelProduct::BuiltInVendorId);
    EXPECT_EQ(Wide(model->GetDeviceName()), Wide(KestrelProduct::NameWide));
  }
  engine.configurationDescriptor = nullptr;
  EXPECT_EQ(model->ParseDescriptors(), STATUS_UNSUCCESSFUL);
}

// The product wiring: every model gets a parser of its own; without the engine the bring-up stops at
// the configuration selection, its first engine request, after the media-category names.
TEST_F(KestrelDescriptorsTest, CreateGivesEachModelAParserOfItsOwn) {
  const ULONG tag = PoolTag("PcNw");
  const SIZE_T before = Platform::Kernel::PoolUsageOf(tag).blocks;
  KestrelDevice* first = nullptr;
  KestrelDevice* second = nullptr;
  ASSERT_EQ(KestrelDevice::Create(context, ServicePath, &first), STATUS_SUCCESS);
  ASSERT_EQ(KestrelDevice::Create(context, ServicePath, &second), STATUS_SUCCESS);
  // Each: the model, its parser, the stream buffer, the stream client registry, the MIDI port manager
  // and the MIDI client registry.
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(tag).blocks, before + 12) << "two models, each with its own parser";
  delete first;
  delete second;
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(tag).blocks, before);

  Platform::Kernel::FailPoolAllocations(tag, 1);
  KestrelDevice* refused = nullptr;
  EXPECT_EQ(KestrelDevice::Create(context, ServicePath, &refused), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(tag).blocks, before);
}

}  // namespace

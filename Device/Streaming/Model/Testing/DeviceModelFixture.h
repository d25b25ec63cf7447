// Device models for tests: the product class over an engine double and a fake parser whose records
// are filled as the Kestrel's descriptors would fill them (4 render and 8 capture channels with
// generic names and no pins, UAC2 so no rates yet; one MIDI render port and one capture port plus
// its spy port), for the model's own decisions; and the product class with its real engine on the
// simulated bus, over doubles of the engine's parts that are built on their own. Virtual time,
// pumped execution, a fresh registry, and a pool check at the end.
#pragma once

#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Model/Testing/DeviceModelDoubles.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Platform/Kernel/ObjectAttributes.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace DeviceModelDoubles {

inline constexpr ULONG TestTag = PoolTag("PcNw");
inline constexpr WCHAR ServicePath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb";
// The shared driver key under which the port-name writer makes the product key.
inline constexpr char16_t DriverKeyPath[] =
    u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

// What the port-name writer leaves under the shared driver key for the Kestrel's product tables.
inline constexpr char KestrelPortNamesDump[] =
    "\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers\\"
    "{56741447-a527-415f-bdb6-8538c7e05d71}\n"
    "  010203040F3A000001010000DECAFBAD\n"
    "    \"MidiRenderPortCount\" REG_DWORD 0x00000001 (1)\n"
    "    \"RenderPort0\" REG_SZ \"Kestrel\"\n";

// Creates every key of `path`, as the package's installer does.
inline void CreateKeys(std::u16string_view path) {
  Platform::Registry::KeyRef key;
  ASSERT_EQ(Platform::Registry::RegistryStore::Instance().Create(nullptr, path, Platform::Registry::CreateMode::WholePath,
                                                                 &key, nullptr),
            Platform::Registry::Result::Success);
}

inline AudioStreamerConfiguration* NewAudioConfiguration(ULONG id, ULONG renderChannels, ULONG captureChannels) {
  auto* audio = new (NonPagedPoolNx, TestTag) AudioStreamerConfiguration();
  std::vector<std::u16string> text;
  for (ULONG k = 0; k < 32; ++k) text.push_back(u"Channel " + std::u16string(1, static_cast<char16_t>(u'1' + k % 9)));
  std::vector<PCWSTR> names;
  for (const auto& t : text) names.push_back(t.c_str());
  if (renderChannels != 0) {
    audio->SetChannelNames(StreamDirection::Render, renderChannels, names.data());
    const StreamSegment render{SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, renderChannels, 0, 0, 0};
    audio->SetSegments(StreamDirection::Render, 1, &render);
  }
  if (captureChannels != 0) {
    audio->SetChannelNames(StreamDirection::Capture, captureChannels, names.data());
    const StreamSegment capture{SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, captureChannels, 0, 0, 0};
    audio->SetSegments(StreamDirection::Capture, 1, &capture);
  }
  audio->SetMaxBufferFrames(4096);
  audio->SetMinBufferFrames(512);
  audio->SetConfigurationId(id);
  return audio;
}

inline MidiStreamerConfiguration* NewMidiConfiguration(ULONG id) {
  auto* midi = new (NonPagedPoolNx, TestTag) MidiStreamerConfiguration();
  const PCWSTR render[1] = {u"Kestrel MIDI Out"};
  const PCWSTR capture[1] = {u"Kestrel MIDI In"};
  midi->SetRenderPorts(1, render);
  midi->SetCapturePorts(1, capture, 1, render);
  midi->SetConfigurationId(id);
  return midi;
}

// A fake parser (a pool object for the model to own) with the Kestrel's records.
inline FakeParser* NewKestrelParser(CallLog& log) {
  auto* parser = new (NonPagedPoolNx, TestTag) FakeParser(log);
  parser->audio = NewAudioConfiguration(1, 4, 8);
  parser->midi = NewMidiConfiguration(1);
  return parser;
}

// The product class with levers: an engine double that stands in for the product's engine, whether
// a clock-source selection is under way, and the streaming setup it hands the USB layer (the
// model's own when none is set).
class TestDevice : public KestrelDevice {
 public:
  TestDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser, IStreamingEngine* engineDouble)
      : KestrelDevice(device, registryPath, parser), engineDouble_(engineDouble) {}
  TestDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser, const StreamingEngineParts& parts)
      : KestrelDevice(device, registryPath, parser, parts) {}

  IStreamingEngine* GetEngine() override {
    return engineDouble_ != nullptr ? engineDouble_ : KestrelDevice::GetEngine();
  }
  const IStreamingEngine* GetEngine() const override {
    return engineDouble_ != nullptr ? engineDouble_ : KestrelDevice::GetEngine();
  }
  StreamClientRegistry* StreamClients() const override {
    return streamClients != nullptr ? streamClients : KestrelDevice::StreamClients();
  }
  bool IsClockSourceSelected() override { return clockSelected || KestrelDevice::IsClockSourceSelected(); }
  NTSTATUS GetCurrentRateIndex(ULONG* rateIndex, ULONG* configurationId) override {
    ++rateIndexReads;
    const NTSTATUS status = KestrelDevice::GetCurrentRateIndex(rateIndex, configurationId);
    if (staleRateIndexReads == 0 || !NT_SUCCESS(status)) return status;
    --staleRateIndexReads;
    ++*configurationId;
    return status;
  }
  const StreamingSetup* GetStreamingSetup(ULONG index) override {
    return streamingSetup != nullptr ? streamingSetup : KestrelDevice::GetStreamingSetup(index);
  }

  bool clockSelected = false;
  const StreamingSetup* streamingSetup = nullptr;
  StreamClientRegistry* streamClients = nullptr;  // borrowed
  // Readings of the current rate index that name another configuration, as if rebuilt in between.
  ULONG staleRateIndexReads = 0;
  ULONG rateIndexReads = 0;

 private:
  IStreamingEngine* engineDouble_ = nullptr;
};

// The kernel, a fresh registry and a started device context, with the engine double and the owner;
// the fixture that derives builds the model over the parser it wants.
class DeviceModelTestBase : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    context.Initialize();
    context.TransitionTo(PnpState::Started);
  }

  void TearDown() override {
    delete model;
    model = nullptr;
    KernelTest::TearDown();
  }

  // The product's model over `parser` (a pool object the model takes over) and the engine double.
  void BuildModel(USBDescParser* parser) {
    model = new (NonPagedPoolNx, TestTag) TestDevice(context, ServicePath, parser, &engine);
    model->SetOwner(&owner);
  }

  std::vector<std::string> CallsTo(const std::string& prefix) const { return DeviceModelDoubles::CallsTo(log, prefix); }

  DEVICE_OBJECT fdo{};
  DEVICE_OBJECT pdo{};
  TestKsDevice ks{&fdo, &pdo, &pdo, TRUE};
  TestDeviceOwner& context = ks.context;
  CallLog log;
  FakeEngine engine{log};
  RecordingOwner owner{log};
  TestDevice* model = nullptr;
};

// The model over the fake parser, whose records hold what the Kestrel's descriptors give.
class DeviceModelTest : public DeviceModelTestBase {
 protected:
  void SetUp() override {
    DeviceModelTestBase::SetUp();
    parser = NewKestrelParser(log);
    BuildModel(parser);
  }

  // A configuration with `rates` published to the stream buffer and known to the model's rate list.
  void PublishRates(std::vector<ULONG> rates, ULONG currentIndex = 0) {
    parser->audio->SetRates(static_cast<ULONG>(rates.size()), rates.data());
    model->BuildRateList();
    engine.buffer.Publish(*parser->audio, currentIndex);
  }

  FakeParser* parser = nullptr;  // owned by the model
};

// The driver's service key, as the loader creates it before the driver runs.
inline void CreateServiceKey() {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, ServicePath);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  ASSERT_EQ(ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr),
            STATUS_SUCCESS);
  ZwClose(key);
}

// A started device context on the simulated bus with the product's device model over `parser`
// (owned by the model; may be null) and the doubles of the engine's parts.
class ModelOnBusTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    CreateServiceKey();
  }

  void Attach() override {
    context->TransitionTo(PnpState::Started);
    model = new (NonPagedPoolNx, TestTag) TestDevice(*context, ServicePath, parser, Parts());
    model->SetOwner(&owner);
    engine = &model->Engine();
    buffer.engine = engine;
    midi.engine = engine;
    transport.usb = &engine->Usb();
  }

  void Detach() override {
    if (model == nullptr) return;
    model->Stop(STOP_REASON_PNP_STOP);
    Platform::Kernel::RunPending();
    delete model;
    model = nullptr;
    parser = nullptr;
  }

  // The engine's parts the model is built over: the doubles below unless a test brings its own.
  virtual StreamingEngineParts Parts() { return {&buffer, &midi, &transport, ownRing ? nullptr : &transport}; }

  std::vector<std::string> CallsTo(const std::string& prefix) const { return DeviceModelDoubles::CallsTo(log, prefix); }

  CallLog log;
  FakeStreamBuffer buffer{log};
  FakeMidiPortManager midi{log};
  FakeTransport transport{log};
  bool ownRing = false;  // audio goes through the engine's own isochronous ring, not the fake
  RecordingOwner owner{log};
  USBDescParser* parser = nullptr;  // handed to the model, which owns it
  TestDevice* model = nullptr;
  StreamingEngine* engine = nullptr;
};

// The model as the driver creates it (KestrelDevice::Create): its parser, its engine with the
// engine's stream buffer and the stream client registry, on the simulated bus.
class CreatedModelTest : public UsbStackTest {
 protected:
  void SetUp() override {
    UsbStackTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    CreateServiceKey();
  }

  void Detach() override {
    if (created == nullptr) return;
    created->Stop(STOP_REASON_PNP_STOP);
    Platform::Kernel::RunPending();
    delete created;
    created = nullptr;
  }

  KestrelDevice* created = nullptr;
};

}  // namespace DeviceModelDoubles

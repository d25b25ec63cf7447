// The product's device model with its own streaming engine and descriptor parser on the simulated
// Kestrel: what the bring-up, the clock and the sync poll do on the bus. The engine's parts that are
// built on their own (stream buffer, MIDI port manager, streaming transport) are doubles.
#include "Device/Streaming/Model/KestrelDevice.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/USBDescParser.h"

#include <vector>

namespace {

using namespace DeviceModelDoubles;
using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;

// wIndex of a USB Audio class request, with the entity id in the high byte and the interface
// number in the low byte. This one addresses the clock source, and the next line addresses the
// clock selector.
constexpr USHORT ClockSourceIndex = KestrelClockSourceId << 8 | KestrelAudioControlInterface;
constexpr USHORT SelectorIndex = KestrelClockSelectorId << 8 | KestrelAudioControlInterface;

class ProductModelTest : public ModelOnBusTest {
 protected:
  // Adds a descriptor parser allocated from the non-paged pool on top of the bus fixture, so the
  // model parses the simulated device's descriptors.
  void SetUp() override {
    ModelOnBusTest::SetUp();
    parser = new (NonPagedPoolNx, TestTag) USBDescParser();
  }

  // The class requests that wrote to the device: (control word, entity and interface), in order.
  std::vector<std::pair<USHORT, USHORT>> ClockRequests() {
    std::vector<std::pair<USHORT, USHORT>> found;
    for (const RequestRecord& r : device->Requests()) {
      // A bmRequestType of 0x21 is a host-to-device class request addressed to an interface, so
      // reads and standard requests are left out.
      if (r.kind == RequestKind::Control && r.setup.bmRequestType == 0x21) {
        found.push_back({r.setup.wValue, r.setup.wIndex});
      }
    }
    return found;
  }
};

TEST_F(ProductModelTest, BringUpConfiguresTheDeviceAndSetsItsClockThroughTheEngine) {
  PlugKestrel();
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsStarted());
  EXPECT_TRUE(engine->IsOpened());
  EXPECT_EQ(device->Configuration(), 1);

  // The rates came from the clock's RANGE answer through the parser into the published block.
  const StreamConfigurationBlock& block = buffer.Block();
  ASSERT_EQ(block.RateCount, KestrelProduct::RateCount);
  EXPECT_EQ(std::vector<ULONG>(block.Rates, block.Rates + block.RateCount),
            std::vector<ULONG>(KestrelProduct::Rates, KestrelProduct::Rates + KestrelProduct::RateCount));

  // The clock initialisation wrote the current rate, then chose the internal clock.
  const ULONG rate = block.Rates[buffer.RateIndex()];
  EXPECT_EQ(device->SampleRate(), rate);
  EXPECT_EQ(engine->Usb().NominalRate(), rate);
  // Order matters here: the frequency is written to the clock source before the selector is set.
  const std::vector<std::pair<USHORT, USHORT>> expected = {{ClockSourceFrequencyControl, ClockSourceIndex},
                                                           {ClockSelectorControl, SelectorIndex}};
  EXPECT_EQ(ClockRequests(), expected);
  // Writing the selector still leaves the model's clock-selected flag false. Other tests set that
  // flag by hand to make the sync poll read the clock.
  EXPECT_FALSE(model->IsClockSourceSelected());
  EXPECT_EQ(engine->GetCallbackDelay(), StreamingEngine::DefaultCallbackDelay);
}

TEST_F(ProductModelTest, AStartRightAfterTheBringUpWaitsForTheClockToSettle) {
  PlugKestrel();
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const LONGLONG clockSet = Clock::Now();
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_QUEUED);
  RunPending();
  ASSERT_EQ(transport.startTimes.size(), 1u);
  // The start is queued, not run at once, and RunPending runs it. The transport starts exactly 10
  // ms after the clock was set, so the engine waited a settling time counted from the clock write.
  EXPECT_EQ(transport.startTimes[0] - clockSet, 10 * Clock::TicksPerMillisecond);
  EXPECT_EQ(CallsTo("Transport.RegisterCallbacksAndStart"), (CallLog{"Transport.RegisterCallbacksAndStart(25)"}));
  EXPECT_TRUE(model->GetEngine()->IsStreaming());
  EXPECT_EQ(device->AlternateSetting(KestrelRenderInterface), 1) << "the model's setup reached the USB layer";
  EXPECT_EQ(device->AlternateSetting(KestrelCaptureInterface), 1);
}

TEST_F(ProductModelTest, TheSyncPollReadsTheDevicesClock) {
  PlugKestrel();
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  // The sync poll reads the device only while a clock is marked selected, so the flag is set
  // directly.
  model->clockSelected = true;
  struct Case {
    const char* name;
    bool valid;
    bool stall;
    LONG state;
  };
  const Case cases[] = {
      {"valid at the current rate", true, false, SYNC_STATE_LOCKED},
      {"not valid", false, false, SYNC_STATE_NO_LOCK},
      // A clock that cannot answer is taken as locked at the current rate.
      {"validity stalled", true, true, SYNC_STATE_LOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->SetClockValid(c.valid);
    // 0xA1 is a class read request to an interface. The fault stalls only the read of the validity
    // control, so every other request is still answered.
    if (c.stall) device->AddFault({.kind = RequestKind::Control, .requestType = 0xA1, .value = ClockSourceValidControl});
    EXPECT_EQ(model->GetSyncState(), c.state);
  }
}

TEST_F(ProductModelTest, TheMidiConfigurationReachesTheEngineThroughThePortManager) {
  PlugKestrel();
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  // The port manager double holds the configuration the model handed it. The engine's route table
  // must be sized render ports by capture ports.
  MidiConfigurationBlock held{};
  ASSERT_EQ(midi.GetConfiguration(&held), S_OK);
  EXPECT_EQ(engine->Routes().Rows(), held.NumRenderPorts);
  EXPECT_EQ(engine->Routes().Columns(), held.NumCapturePorts);
  // Both start at 1, so a call that wrote nothing would fail the check on whole.
  ULONG whole = 1;
  ULONG fraction = 1;
  ASSERT_TRUE(engine->PacingAllowance(0, &whole, &fraction));
  EXPECT_EQ(whole, 0u) << "the product's port has no byte limit";
}

TEST_F(CreatedModelTest, TheBringUpCompletesWithTheEnginesStreamBuffer) {
  PlugKestrel();
  // Create builds a model from the device context instead of using the fixture's model, and the
  // context is moved to Started first.
  context->TransitionTo(PnpState::Started);
  ASSERT_EQ(KestrelDevice::Create(*context, ServicePath, &created), STATUS_SUCCESS);
  EXPECT_EQ(created->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(created->IsStarted());
  EXPECT_EQ(device->Configuration(), 1);
  EXPECT_EQ(created->GetVendorId(), KestrelVendorId) << "the parser read the device's descriptors";
  StreamConfigurationBlock block{};
  ASSERT_EQ(created->GetAudioConfiguration(&block), STATUS_SUCCESS);
  // A non-empty id shows that the bring-up published a configuration instead of leaving the empty
  // one.
  EXPECT_NE(block.ConfigurationID, EMPTY_CONFIGURATION_ID);
  EXPECT_EQ(block.RenderChannelCount, KestrelProduct::FixedRenderChannels);
  EXPECT_EQ(block.CaptureChannelCount, KestrelProduct::FixedCaptureChannels);
  ASSERT_EQ(block.RateCount, KestrelProduct::RateCount);
  EXPECT_EQ(created->GetSampleRate(), device->SampleRate()) << "the clock was set to the stream buffer's rate";
  StreamConfigurationBlock registered{};
  created->StreamClients()->GetStreamConfiguration(&registered);
  EXPECT_EQ(registered.ConfigurationID, block.ConfigurationID) << "the client registry holds the same block";
  // Both flags start FALSE, so the call must set them.
  BOOLEAN audio = FALSE;
  BOOLEAN midiPresent = FALSE;
  EXPECT_EQ(created->GetFunctionPresence(&audio, &midiPresent), STATUS_SUCCESS);
  EXPECT_TRUE(audio);
  EXPECT_TRUE(midiPresent);
}

}  // namespace

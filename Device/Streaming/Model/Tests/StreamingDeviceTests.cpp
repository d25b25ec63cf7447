/*
 * Exercises the device model over doubles for the engine, its stream buffer, the descriptor parser
 * and the owner, which log their calls by name so tests can check which calls happened and in what
 * order. The groups cover rate and latency answers, the single internal clock source, and handing
 * stream configurations to the stream buffer. They also cover MIDI render port use counts, the
 * product tables, bring-up and Stop, streaming setup records, matrix and level blocks, and the
 * sync poll. Many tests first publish rates into the parser's audio block with PublishRates,
 * optionally at a current index. Deleting parser->audio or parser->midi turns a test into its
 * no-audio or no-MIDI case.
 */
#include "Device/Streaming/Model/StreamingDevice.h"

#include "Device/Streaming/Model/PinNameTable.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"

#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;


// ---- rates and latencies ----

TEST_F(DeviceModelTest, SnapToRatePicksTheNearerRateAndTheLowerOnATie) {
  PublishRates({44100, 48000});
  struct Case {
    ULONG rate;
    ULONG index;
  };
  // Rates 44100 and 48000 meet at 46050. That tie and 46000 snap down to index 0, and 47000 snaps
  // up to 1. Rates outside the list snap to the nearer end.
  const Case cases[] = {{46000, 0}, {47000, 1}, {46050, 0}, {40000, 0}, {200000, 1}, {48000, 1}, {44100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ULONG id = 0;
    EXPECT_EQ(model->SnapToRate(c.rate, &id), c.index);
    // Each answer also reports the configuration id of the block the rates came from.
    EXPECT_EQ(id, parser->audio->Block().ConfigurationID);
  }
}

TEST_F(DeviceModelTest, SnapToRateWithoutRatesAnswersTheFirstIndex) {
  engine.buffer.Publish(*parser->audio, 0);
  ULONG id = 0;
  // With no rates to compare against, index 0 comes back, and the id is still filled in from the
  // block.
  EXPECT_EQ(model->SnapToRate(96000, &id), 0u);
  EXPECT_EQ(id, 1u);
}

TEST_F(DeviceModelTest, LatenciesWithoutAudioAreTheBufferPlusRateOver500) {
  delete parser->audio;
  parser->audio = nullptr;
  struct Case {
    ULONG rate;
    ULONG buffer;
    ULONG expected;
  };
  // Without an audio block the answer is buffer + rate / 500 in integer division. 48000 gives 96,
  // 44100 gives 88 (88.2 cut down), and the rate with the top bit set counts as 96000, giving 192.
  // Both directions get the same value, even though the call returns E_FAIL.
  const Case cases[] = {{48000, 256, 256 + 96}, {44100, 512, 512 + 88}, {0x80000000u | 96000, 64, 64 + 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ULONG input = 0;
    ULONG output = 0;
    EXPECT_EQ(model->GetLatencies(c.rate, c.buffer, &input, &output), E_FAIL);
    EXPECT_EQ(input, c.expected);
    EXPECT_EQ(output, c.expected);
  }
  // This path never asks for a USB latency.
  EXPECT_TRUE(CallsTo("Engine.GetUsbLatencies").empty());
}

TEST_F(DeviceModelTest, LatenciesAddTheProductTableAndTheUsbLatencies) {
  engine.usbInputLatency = 75;
  engine.usbOutputLatency = 150;
  struct Case {
    ULONG rate;
    ULONG input;
    ULONG output;
  };
  // Each answer is the buffer, plus that direction's USB latency, plus a per-rate product value:
  // +41 at 44100, +40 at 48000, -42 at 176400 and -41 at 192000. 32000 is not in the table, so
  // 32000 / 500 = 64 is used instead.
  const Case cases[] = {
      {44100, 41 + 75 + 256, 41 + 150 + 256},
      {48000, 40 + 75 + 256, 40 + 150 + 256},
      {176400, 75 + 256 - 42, 150 + 256 - 42},
      {192000, 75 + 256 - 41, 150 + 256 - 41},
      {32000, 64 + 75 + 256, 64 + 150 + 256},  // not in the table: rate / 500
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ULONG input = 0;
    ULONG output = 0;
    EXPECT_EQ(model->GetLatencies(c.rate, 256, &input, &output), S_OK);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(DeviceModelTest, SampleRateSupportFollowsTheConfigurationUnlessClientsRun) {
  PublishRates({44100, 48000, 96000}, 1);
  struct Case {
    bool running;
    ULONG rate;
    bool supported;
  };
  // While idle, any published rate is supported and an unlisted one such as 88200 is not. Once
  // clients run, only the current rate is supported: 48000, at index 1.
  const Case cases[] = {{false, 44100, true}, {false, 96000, true}, {false, 88200, false},
                        {true, 48000, true},  {true, 44100, false}, {true, 96000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.running ? " running" : " idle"));
    engine.buffer.runningClients = c.running;
    EXPECT_EQ(model->IsSampleRateSupported(c.rate), c.supported);
  }
}

// ---- clock sources ----

TEST_F(DeviceModelTest, ClockSourceListHasTheInternalClockAsCurrent) {
  ClockSourceList list;
  // Fills the list with a non-zero pattern, so any field the call leaves unwritten fails its
  // check.
  std::memset(&list, 0x5A, sizeof(list));
  EXPECT_EQ(model->GetClockSources(&list), STATUS_SUCCESS);
  EXPECT_EQ(list.Count, 1u);
  EXPECT_EQ(list.Entries[0].Index, 0);
  EXPECT_EQ(list.Entries[0].AssociatedChannel, 0);
  EXPECT_EQ(list.Entries[0].AssociatedGroup, 0);
  EXPECT_EQ(list.Entries[0].IsCurrentSource, 1);
  EXPECT_STREQ(list.Entries[0].Name, "Internal");
  ClockSelectionRecord selection{};
  EXPECT_EQ(model->GetClockSelection(&selection), STATUS_SUCCESS);
  EXPECT_EQ(selection.State, 0u);
  EXPECT_EQ(selection.SourceCount, 1u);
  EXPECT_EQ(selection.SourceIndex, 0u);
}

TEST_F(DeviceModelTest, ClockSourceIdAnswersOnlyIndexZeroAndOnlyWithAudio) {
  // The GUID starts non-zero, so the zeroed answer for index 0 is visible.
  GUID id = Platform::GuidLiteral("11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(model->GetClockSourceId(1, &id), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->GetClockSourceId(0, &id), STATUS_SUCCESS);
  EXPECT_EQ(id, GUID{});
  delete parser->audio;
  parser->audio = nullptr;
  EXPECT_EQ(model->GetClockSourceId(0, &id), STATUS_NOT_IMPLEMENTED);
}

TEST_F(DeviceModelTest, InitializedClockSelectsTheInternalSourceOnly) {
  PublishRates({44100, 48000}, 1);
  struct Case {
    const char* name;
    NTSTATUS rateStatus;
  };
  // Whether the engine applies the rate or refuses it, InitializeClock succeeds and asks once for
  // configuration 1 at the published index 1.
  const Case cases[] = {{"rate applied", STATUS_SUCCESS}, {"rate refused", STATUS_UNSUCCESSFUL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    engine.setSampleRateStatus = c.rateStatus;
    EXPECT_EQ(model->InitializeClock(), STATUS_SUCCESS);
    EXPECT_EQ(CallsTo("Engine.SetSampleRate"), (CallLog{"Engine.SetSampleRate(1, 1)"}));
    // Source 0 is reported as current without the model counting a clock as selected, and only
    // source 0 can be selected.
    EXPECT_EQ(model->SelectedClockSource(), 0);
    EXPECT_FALSE(model->IsClockSourceSelected());
    EXPECT_EQ(model->SelectClockSource(0), STATUS_SUCCESS);
    EXPECT_EQ(model->SelectClockSource(1), STATUS_UNSUCCESSFUL);
  }
}

TEST_F(DeviceModelTest, ClockOfADeviceWithoutChannelsIsLeftAlone) {
  delete parser->audio;
  parser->audio = NewAudioConfiguration(3, 0, 0);
  engine.buffer.Publish(*parser->audio, 0);
  // A configuration built without channels still lets InitializeClock succeed, but the engine's
  // rate is never touched.
  EXPECT_EQ(model->InitializeClock(), STATUS_SUCCESS);
  EXPECT_TRUE(CallsTo("Engine.SetSampleRate").empty());
}

// ---- stream configurations ----

TEST_F(DeviceModelTest, TheSameConfigurationIdAnswersOneAndHandsNothingOver) {
  PublishRates({44100, 48000});
  EXPECT_EQ(model->ApplyStreamConfiguration(parser->audio, -1), STATUS_SUCCESS);
  log.clear();
  // Only the first call with an id changes anything. The log is cleared in between, so only the
  // second call's calls are checked.
  EXPECT_EQ(model->ApplyStreamConfiguration(parser->audio, -1), 1);
  EXPECT_TRUE(CallsTo("StreamBuffer.SetConfiguration").empty());
  EXPECT_TRUE(CallsTo("Owner.").empty());
}

TEST_F(DeviceModelTest, AnAcceptedConfigurationRebuildsTheFactories) {
  PublishRates({44100, 48000});
  const ULONG first = model->CurrentConfigurationId();
  EXPECT_EQ(model->ApplyStreamConfiguration(parser->audio, 1), STATUS_SUCCESS);
  // The accepted block reaches the stream buffer before the owner rebuilds its audio filter
  // factories. The replaced id is kept as the previous one.
  EXPECT_EQ(CallsTo("StreamBuffer.SetConfiguration"), (CallLog{"StreamBuffer.SetConfiguration(1, 1, 4, 8)"}));
  EXPECT_EQ(CallsTo("Owner."), (CallLog{"Owner.RebuildAudioFilterFactories"}));
  EXPECT_EQ(model->CurrentConfigurationId(), 1u);
  EXPECT_EQ(model->PreviousConfigurationId(), first);
}

TEST_F(DeviceModelTest, ARefusedRateRetriesWithTheIdMovedOnAndNoChannels) {
  struct Case {
    ULONG id;
    ULONG moved;  // unsigned: the step wraps instead of overflowing
  };
  // The retry moves the id by 0x7FFFFFFF modulo 2^32: 5 becomes 0x80000004, and 0x90000000 +
  // 0x7FFFFFFF = 0x10FFFFFFF wraps to 0x0FFFFFFF.
  const Case cases[] = {{5, 0x80000004}, {0x90000000, 0x0FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    log.clear();
    engine.buffer.received.clear();
    parser->audio->SetConfigurationId(c.id);
    PublishRates({44100, 48000});
    // The stream buffer refuses the first block. The retry zeroes every channel, pin and segment
    // count but keeps the rates, and its id becomes the current one. Even so, the call still
    // returns the refusal and no factories are rebuilt.
    engine.buffer.answers = {STREAM_BUFFER_RING_NOT_BUILT};
    EXPECT_EQ(model->ApplyStreamConfiguration(parser->audio, 1), STREAM_BUFFER_RING_NOT_BUILT);
    ASSERT_EQ(engine.buffer.received.size(), 2u);
    const StreamConfigurationBlock& retry = engine.buffer.received[1];
    EXPECT_EQ(retry.ConfigurationID, c.moved);
    EXPECT_EQ(retry.NumHardwareRenderChannels + retry.RenderChannelCount + retry.RenderPinCount +
                  retry.RenderSegmentCount,
              0u);
    EXPECT_EQ(retry.NumHardwareCaptureChannels + retry.CaptureChannelCount + retry.CapturePinCount +
                  retry.CaptureSegmentCount,
              0u);
    EXPECT_EQ(retry.RateCount, 2u);
    EXPECT_EQ(retry.Rates[1], 48000u);
    EXPECT_EQ(CallsTo("StreamBuffer.SetConfiguration").back(),
              "StreamBuffer.SetConfiguration(" + std::to_string(c.moved) + ", -1, 0, 0)");
    EXPECT_EQ(model->CurrentConfigurationId(), c.moved);
    EXPECT_TRUE(CallsTo("Owner.").empty());
  }
}

TEST_F(DeviceModelTest, AConfigurationWithMoreRatesThanTheModelKnowsIsRefused) {
  const ULONG rates[3] = {44100, 48000, 96000};
  parser->audio->SetRates(3, rates);
  // Three rates are refused before anything reaches the stream buffer.
  EXPECT_EQ(model->ApplyStreamConfiguration(parser->audio, -1), E_INVALIDARG);
  EXPECT_TRUE(CallsTo("StreamBuffer.SetConfiguration").empty());
}

// ---- MIDI render ports ----

TEST_F(DeviceModelTest, MidiRenderPortUseCountsSetTheRouteOnTheFirstOpenAndClearItOnTheLastClose) {
  // A route changes only when a port's use count goes from 0 to 1 or from 1 to 0. Each step clears
  // the log, so only that step's route calls are compared. Every open and close returns success,
  // even for a port that is counted without a route or not counted at all.
  ASSERT_EQ(model->SetMidiConfiguration(parser->midi), S_OK);
  struct Step {
    bool open;
    ULONG port;
    LONG uses;
    CallLog routes;
  };
  // With two capture ports and one render port, render port p routes from render port p - 1.
  const Step steps[] = {
      {true, 3, 1, {"Engine.SetMidiRoute(2, 3, 1)"}},
      {true, 3, 2, {}},
      {false, 3, 1, {}},
      {false, 3, 0, {"Engine.SetMidiRoute(2, 3, 0)"}},
      {false, 3, 0, {}},  // a close without an open counts nothing
      {true, 0, 1, {}},   // port 0 lies below the difference: no route
      {true, 16, 0, {}},  // beyond the counted ports
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.open ? "open " : "close ") + std::to_string(s.port));
    log.clear();
    EXPECT_EQ(s.open ? model->OpenMidiRenderPort(s.port) : model->CloseMidiRenderPort(s.port), STATUS_SUCCESS);
    EXPECT_EQ(model->MidiRenderPortUses(s.port), s.uses);
    EXPECT_EQ(CallsTo("Engine.SetMidiRoute"), s.routes);
  }
}

TEST_F(DeviceModelTest, MidiRenderPortsAreNotCountedWithoutMidi) {
  delete parser->midi;
  parser->midi = nullptr;
  // Opening still succeeds, but no use is counted.
  EXPECT_EQ(model->OpenMidiRenderPort(3), STATUS_SUCCESS);
  EXPECT_EQ(model->MidiRenderPortUses(3), 0);
}

// ---- product tables ----

TEST_F(DeviceModelTest, ProductTableOperationsRefuseIndexOneAndChangeNothing) {
  // Every table operation refuses index 1 before making any call. The block's id, its empty rate
  // list and its channel names stay as they were.
  const StreamConfigurationBlock before = parser->audio->Block();
  const NTSTATUS answers[] = {model->ApplyFrontEndTables(1), model->ApplyRateTables(1), model->ApplyChannelTables(1),
                              model->ApplyProductNameTables(1)};
  for (NTSTATUS answer : answers) EXPECT_EQ(answer, STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(parser->audio->Block().ConfigurationID, before.ConfigurationID);
  EXPECT_EQ(parser->audio->Block().RateCount, 0u);
  EXPECT_EQ(parser->audio->Block().CaptureChannelNames, before.CaptureChannelNames);
}

TEST_F(DeviceModelTest, ProductTablesAtIndexZeroWriteTheProduct) {
  EXPECT_EQ(model->ApplyFrontEndTables(0), STATUS_SUCCESS);
  EXPECT_EQ(model->ApplyRateTables(0), STATUS_SUCCESS);
  EXPECT_EQ(model->ApplyChannelTables(0), STATUS_SUCCESS);
  EXPECT_EQ(model->ApplyProductNameTables(0), STATUS_SUCCESS);
  // Index 0 fills the audio block with the product's rates and packet sizes, a granularity of 16
  // at every rate, 8 capture and 4 render channels with names, and buffer bounds of 512 to 2048
  // frames. It also fills the MIDI block with one render port and two capture ports.
  const StreamConfigurationBlock& block = parser->audio->Block();
  ASSERT_EQ(block.RateCount, KestrelProduct::RateCount);
  for (ULONG i = 0; i < KestrelProduct::RateCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block.Rates[i], KestrelProduct::Rates[i]);
    EXPECT_EQ(block.MaxFramesPerPacket[i], KestrelProduct::MaxFramesPerPacket[i]);
    EXPECT_EQ(block.BufferGranularity[i], 16);
    EXPECT_EQ(block.SecondBufferGranularity[i], 16);
  }
  ASSERT_EQ(block.CaptureChannelCount, 8u);
  ASSERT_EQ(block.RenderChannelCount, 4u);
  EXPECT_EQ(std::u16string(block.CaptureChannelNames[7]), u"In 8");
  EXPECT_EQ(std::u16string(block.RenderChannelNames[0]), u"Out 1");
  EXPECT_EQ(block.MaxBufferFrames, 2048u);
  EXPECT_EQ(block.MinBufferFrames, 512u);
  const MidiConfigurationBlock& midi = parser->midi->Block();
  ASSERT_EQ(midi.NumRenderPorts, 1u);
  EXPECT_EQ(std::u16string(midi.RenderPortNames[0]), u"Kestrel");
  ASSERT_EQ(midi.NumCapturePorts, 2u);
  EXPECT_EQ(std::u16string(midi.CapturePortNames[0]), u"Kestrel");
}

// ---- bring-up ----

TEST_F(DeviceModelTest, BringUpRunsItsStepsInOrder) {
  // The device reports three rates, so the log shows them set first and then replaced by a list of
  // six. That list is the product's, which GetRateList returns.
  engine.deviceRates = {44100, 48000, 96000};
  EXPECT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsStarted());
  // 4294967295 is -1 as a ULONG. The stream configuration is handed over before the engine opens,
  // and the sample rate is set, at index 0, only after the open.
  const CallLog expected = {
      "Engine.SelectConfigurationIndex(4294967295)",
      "Parser.Attach(9, 1, 1)",
      "Parser.SelectAudioConfiguration(0)",
      "Parser.SetMidiRenderPortNames(1)",
      "Parser.SetMidiCapturePortNames(1)",
      "MidiPortManager.SetPortCounts(1, 2)",
      "MidiPortManager.SetConfiguration(1)",
      "Parser.SetCaptureChannelNames(8)",
      "Parser.SetRenderChannelNames(4)",
      "Parser.SetDefault2048Word(2048)",
      "Parser.SetDefault512Word(512)",
      "Parser.SetRenderPins(1)",
      "Parser.SetCapturePins(1)",
      "Engine.Configure(2, 0)",
      "Engine.BuildDeviceRateList",
      "Parser.SetRates(3)",
      "Parser.SetRates(6)",
      "Parser.SetMaxFramesPerRate(6)",
      "Parser.SetBufferGranularity(6)",
      "Parser.SetBufferGranularity2(6)",
      "StreamBuffer.SetConfiguration(" + std::to_string(parser->audio->Block().ConfigurationID) + ", -1, 4, 8)",
      "Owner.RebuildAudioFilterFactories",
      "StreamBuffer.SetStartThreshold(15)",
      "Engine.Open(3, 10, 2)",
      "Engine.SetSampleRate(" + std::to_string(parser->audio->Block().ConfigurationID) + ", 0)",
      "Owner.RaiseExtensionEvent",
  };
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(model->SyncPollTimer().IsArmed());
  EXPECT_TRUE(model->PortNameWriter().IsArmed());
  EXPECT_EQ(model->MidiConfigurationId(), 1u);
  const ULONG* rates = nullptr;
  ULONG count = 0;
  model->GetRateList(&count, &rates);
  EXPECT_EQ(std::vector<ULONG>(rates, rates + count),
            std::vector<ULONG>(KestrelProduct::Rates, KestrelProduct::Rates + KestrelProduct::RateCount));
}

// The product always names its channels, yet the descriptors bring no pins: pins are built for every
// direction that has none, one "Multichannel" pin over all channels for 3 channels or more.
TEST_F(DeviceModelTest, BringUpBuildsPinsForDirectionsWithoutPins) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const StreamConfigurationBlock& block = parser->audio->Block();
  ASSERT_EQ(block.RenderPinCount, 1u);
  ASSERT_EQ(block.CapturePinCount, 1u);
  EXPECT_EQ(block.RenderPinLayout[0].FirstChannel, 0u);
  EXPECT_EQ(block.RenderPinLayout[0].ChannelCount, 4u);
  EXPECT_EQ(block.CapturePinLayout[0].ChannelCount, 8u);
  EXPECT_EQ(std::u16string(block.RenderPinNames[0]), u"Multichannel");
  // The capture pin's name GUID is the multichannel table entry's.
  EXPECT_EQ(*block.CapturePinNameGuids[0], PinNameTable[PIN_NAME_MULTICHANNEL].Guid);
}

TEST_F(DeviceModelTest, PinsTheConfigurationAlreadyHasAreKept) {
  // Two render pins preset from table entries 2 and 3 survive the bring-up. Only capture, which
  // has no pins, gets built ones.
  const PinLayout layout[2] = {{0, 2}, {2, 2}};
  const PCWSTR names[2] = {u"Main", u"Aux"};
  const GUID* guids[2] = {&PinNameTable[2].Guid, &PinNameTable[3].Guid};
  parser->audio->SetPins(StreamDirection::Render, 2, layout, names, guids);
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(CallsTo("Parser.SetRenderPins").empty());
  EXPECT_EQ(CallsTo("Parser.SetCapturePins"), (CallLog{"Parser.SetCapturePins(1)"}));
  EXPECT_EQ(std::u16string(parser->audio->Block().RenderPinNames[1]), u"Aux");
}

TEST_F(DeviceModelTest, ASecondBringUpRepeatsNothing) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  log.clear();
  EXPECT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  // The model is already started, so the second call returns without touching any double.
  EXPECT_TRUE(log.empty());
}

TEST_F(DeviceModelTest, AFailedConfigurationSelectionIsOutweighedByAnAcceptedStreamConfiguration) {
  engine.selectConfigurationStatus = STATUS_UNSUCCESSFUL;
  EXPECT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  EXPECT_TRUE(model->IsStarted());
  // Steps 2 to 4 were skipped: no descriptors parsed, no product tables written.
  EXPECT_TRUE(CallsTo("Parser.Attach").empty());
  EXPECT_TRUE(CallsTo("Parser.SetCaptureChannelNames").empty());
}

TEST_F(DeviceModelTest, AFailedConfigurationSelectionWithoutAudioFailsTheBringUp) {
  delete parser->audio;
  parser->audio = nullptr;
  engine.selectConfigurationStatus = STATUS_UNSUCCESSFUL;
  // Without audio there is nothing to outweigh the failure: the engine is configured with other
  // arguments, it is never opened, and no timer is armed.
  EXPECT_EQ(model->ApplyConfiguration(), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(model->IsStarted());
  EXPECT_FALSE(model->SyncPollTimer().IsArmed());
  EXPECT_EQ(CallsTo("Engine.Configure"), (CallLog{"Engine.Configure(0, 1)"}));
  EXPECT_TRUE(CallsTo("Engine.Open").empty());
}

TEST_F(DeviceModelTest, AnEngineThatWillNotOpenStopsTheBringUp) {
  engine.openStatus = STATUS_DEVICE_NOT_CONNECTED;
  // The open's own status is returned, and no step after the open runs.
  EXPECT_EQ(model->ApplyConfiguration(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(model->IsStarted());
  EXPECT_TRUE(CallsTo("Owner.RaiseExtensionEvent").empty());
  EXPECT_TRUE(CallsTo("Engine.SetSampleRate").empty());
  EXPECT_FALSE(model->SyncPollTimer().IsArmed());
}

TEST_F(DeviceModelTest, StopStopsTheEngineAndBothTimers) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  log.clear();
  model->Stop(STOP_REASON_POWER_DOWN);
  // Stop makes a single engine call, and both timers disarm.
  EXPECT_EQ(log, (CallLog{"Engine.Stop(8)"}));
  EXPECT_FALSE(model->IsStarted());
  EXPECT_FALSE(model->SyncPollTimer().IsArmed());
  EXPECT_FALSE(model->PortNameWriter().IsArmed());
}

// ---- setup records ----

// Two interfaces of one direction both stream; interface numbers past the map are left out.
TEST_F(DeviceModelTest, StreamingSetupSelectsEveryStreamingInterfaceBelowEight) {
  // Each pair is an interface number and an alternate setting. The expected map is indexed by
  // interface: interface 1 gets 2, interfaces 3 and 4 get 1, and interface 9 falls outside the
  // eight slots.
  parser->streams = {{1, 2}, {3, 1}, {4, 1}, {9, 1}};
  parser->feedbackEndpoint = true;
  const StreamingSetup* setup = model->GetStreamingSetup(0);
  const UCHAR expected[StreamingSetupInterfaces] = {0, 2, 0, 1, 1, 0, 0, 0};
  for (ULONG i = 0; i < StreamingSetupInterfaces; ++i) EXPECT_EQ(setup->AlternateSettings[i], expected[i]) << i;
  EXPECT_EQ(setup->BitResolution, 24u);
  EXPECT_EQ(setup->ExplicitFeedback, 0u);  // the device captures, so its capture stream paces it

  // With only interface 9 left and a rebuilt audio block, no slot is set and explicit feedback
  // turns on.
  parser->streams = {{9, 1}};
  delete parser->audio;
  parser->audio = NewAudioConfiguration(4, 2, 0);
  setup = model->GetStreamingSetup(0);
  for (ULONG i = 0; i < StreamingSetupInterfaces; ++i) EXPECT_EQ(setup->AlternateSettings[i], 0) << i;
  EXPECT_EQ(setup->ExplicitFeedback, 1u);
}

TEST_F(DeviceModelTest, StreamingSetupIsTheDevicesOwn) {
  // A second device over the same engine, built with nullptr as its third argument, answers with
  // its own vendor interface record. Its slots stay zero.
  auto* other = new (NonPagedPoolNx, TestTag) TestDevice(context, ServicePath, nullptr, &engine);
  parser->streams = {{1, 1}, {2, 1}};
  const StreamingSetup* mine = model->GetStreamingSetup(0);
  const StreamingSetup* theirs = other->GetStreamingSetup(0);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine->AlternateSettings[2], 1);
  EXPECT_EQ(theirs, other->GetVendorInterfaceRecord());
  EXPECT_EQ(theirs->AlternateSettings[2], 0);
  delete other;
}

// ---- control-filter blocks ----

TEST_F(DeviceModelTest, MatrixBlocksCopyTheRowsTheyName) {
  // The 64 by 64 block is allocated on the heap. Each cell holds 1000 * row + column, so a copied
  // value shows where it came from.
  auto block = std::make_unique<MatrixBlock>();
  *block = MatrixBlock{2, 3, 4, 5, {}};
  for (ULONG r = 0; r < 64; ++r) {
    for (ULONG c = 0; c < 64; ++c) block->Cells[r][c] = 1000 * r + c;
  }
  EXPECT_EQ(model->SetMatrixBlock(block.get()), STATUS_SUCCESS);
  // The fields read as first row 2, three rows, first column 4 and five cells. Rows 2 to 4 and
  // columns 4 to 8 are copied, so cell [3][6] arrives as 3006 while column 9 and row 5 stay zero.
  EXPECT_EQ(engine.buffer.matrix[3][6], 3006u);
  EXPECT_EQ(engine.buffer.matrix[3][9], 0u);  // past the cells named
  EXPECT_EQ(engine.buffer.matrix[5][5], 0u);  // past the rows named

  engine.buffer.matrixRows = 3;  // the stream buffer refuses row 3 and 4; row 2 is still copied
  auto read = std::make_unique<MatrixBlock>();
  *read = MatrixBlock{2, 3, 4, 5, {}};
  // The partial read still reports failure, and the rows copied before the refusal are kept.
  EXPECT_EQ(model->GetMatrixBlock(read.get()), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(read->Cells[2][4], 2004u);
  EXPECT_EQ(read->Cells[3][4], 0u);
}

TEST_F(DeviceModelTest, MatrixRequestsReachingPastTheBlockAreRefused) {
  auto block = std::make_unique<MatrixBlock>();
  struct Case {
    ULONG firstRow, rows, firstColumn, cells;
  };
  // Each case passes a bound. 60 + 5 and 63 + 2 reach 65, past 64. 0xFFFFFFFF + 2 and 1 +
  // 0xFFFFFFFF wrap to 1 and 0 in 32 bits, yet both must still be refused.
  const Case cases[] = {{60, 5, 0, 1}, {0, 1, 63, 2}, {0xFFFFFFFF, 2, 0, 1}, {0, 1, 1, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstRow) + "+" + std::to_string(c.rows));
    block->FirstRow = c.firstRow;
    block->RowCount = c.rows;
    block->FirstColumn = c.firstColumn;
    block->CellCount = c.cells;
    EXPECT_EQ(model->GetMatrixBlock(block.get()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(model->SetMatrixBlock(block.get()), STATUS_INVALID_PARAMETER);
  }
}

TEST_F(DeviceModelTest, LevelsAreReadAtMostSixtyFourAtATime) {
  // 80 levels are available and room for 100 is offered. At most 64 are copied, count is set to
  // 64, and slot 64 stays untouched.
  engine.buffer.inputLevels.assign(80, 7);
  std::vector<ULONG> levels(100, 0);
  ULONG count = 100;
  EXPECT_EQ(model->GetInputLevels(levels.data(), &count), STATUS_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(levels[63], 7u);
  EXPECT_EQ(levels[64], 0u);
}

TEST_F(DeviceModelTest, FixedAnswersAreTheProducts) {
  ULONG a = 0;
  ULONG b = 0;
  model->GetFixedChannelCounts(&a, &b);
  // Each pair is packed as a * 100 + b: 408 means 4 and 8, and 102 means 1 and 2.
  EXPECT_EQ(a * 100 + b, 408u);
  model->GetFixedMidiPortCounts(&a, &b);
  EXPECT_EQ(a * 100 + b, 102u);
  EXPECT_EQ(model->GetDescriptorValue512(), 512u);
  EXPECT_EQ(model->GetDescriptorValue96(), 96u);
  EXPECT_EQ(model->GetDescriptorValue16(), 16u);
  EXPECT_EQ(model->GetProductType(), 3u);
  EXPECT_STREQ(model->GetProductName(), "Kestrel");
  EXPECT_EQ(model->Slot36(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->SetExclusiveUse(1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->Slot40(), E_FAIL);
  // Starts at 9, so Slot41 is seen to clear it while answering E_NOTIMPL.
  ULONG value = 9;
  EXPECT_EQ(model->Slot41(&value), E_NOTIMPL);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(model->SelectAudioConfigurationIndex(2, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(model->SelectAudioConfigurationIndex(1, 0), STATUS_SUCCESS);
}

TEST_F(DeviceModelTest, RemoveLockForwardersReachTheDevicesLock) {
  ASSERT_TRUE(model->AcquireRemoveLock());
  model->ReleaseRemoveLock();
  ASSERT_TRUE(context.AcquireRemoveLock());
  // Once the context's lock is released and waited out, the model's forwarder can no longer
  // acquire it, so both reach the same lock.
  context.ReleaseRemoveLockAndWait();
  EXPECT_FALSE(model->AcquireRemoveLock());
}

TEST_F(DeviceModelTest, IndexesClearOnlyFromOneToZero) {
  // Only the first ClearAudioIndex(0) succeeds; asking with 1, or clearing a second time, fails.
  EXPECT_EQ(model->ClearAudioIndex(1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(model->ClearAudioIndex(0), STATUS_SUCCESS);
  EXPECT_EQ(model->ClearAudioIndex(0), STATUS_UNSUCCESSFUL);
  // The front-end index starts at 0, so it never clears.
  EXPECT_EQ(model->ClearFrontEndIndex(0), STATUS_UNSUCCESSFUL);
}

// ---- sync state ----

TEST_F(DeviceModelTest, WithoutASelectedClockTheDeviceCountsAsLocked) {
  // Even though the engine reports no lock, the model answers locked without calling anything,
  // since no clock is selected.
  engine.clockLocked = FALSE;
  EXPECT_EQ(model->GetSyncState(), SYNC_STATE_LOCKED);
  EXPECT_TRUE(log.empty());
}

TEST_F(DeviceModelTest, SyncPollFollowsTheExternalClock) {
  PublishRates({44100, 48000, 96000}, 1);
  model->clockSelected = true;
  const ULONG id = parser->audio->Block().ConfigurationID;
  struct Step {
    const char* name;
    NTSTATUS clockStatus;
    BOOLEAN locked;
    ULONG clockRate;
    bool streaming;
    LONG state;
    CallLog calls;
  };
  // The steps run in order and share state. An event is raised only when the state or the measured
  // rate changes. A lock at another rate is followed with SetRateIndex only while not streaming,
  // where 96000 is index 2. A failed query while idle counts as locked at the current rate, which
  // by then is 96000.
  const Step steps[] = {
      {"locked at the current rate", STATUS_SUCCESS, TRUE, 48000, false, 1, {"Owner.RaiseDeviceEvent(1, 48000)"}},
      {"unchanged", STATUS_SUCCESS, TRUE, 48000, false, 1, {}},
      {"measured rate moved", STATUS_SUCCESS, TRUE, 48010, false, 1, {"Owner.RaiseDeviceEvent"}},
      {"locked at another rate while streaming", STATUS_SUCCESS, TRUE, 96000, true, 2,
       {"Owner.RaiseDeviceEvent(2, 96000)"}},
      {"unlocked", STATUS_SUCCESS, FALSE, 0, false, 0, {"Owner.RaiseDeviceEvent(0, 44100)"}},
      {"locked at another rate, idle: follow it", STATUS_SUCCESS, TRUE, 96000, false, 2,
       {"Owner.RaiseDeviceEvent(2, 96000)", "StreamBuffer.SetRateIndex(" + std::to_string(id) + ", 2)"}},
      {"query fails while idle: the current rate", STATUS_IO_TIMEOUT, FALSE, 0, false, 1,
       {"Owner.RaiseDeviceEvent(1, 96000)"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    log.clear();
    engine.clockStatus = s.clockStatus;
    engine.clockLocked = s.locked;
    engine.clockRate = s.clockRate;
    engine.streaming = s.streaming;
    EXPECT_EQ(model->GetSyncState(), s.state);
    // The cached state must match what the poll just returned.
    EXPECT_EQ(model->GetSyncStateCached(), s.state);
    EXPECT_EQ(log, s.calls);
  }
}

TEST_F(DeviceModelTest, TheSyncPollRunsEvery750MillisecondsWhileAClockIsSelected) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);  // the stream buffer now runs at 44100
  engine.clockRate = 48000;
  Platform::Kernel::AdvanceTimeMs(1500);
  EXPECT_EQ(model->GetSyncStateCached(), SYNC_STATE_NO_LOCK);  // not selected: the poll does nothing
  model->clockSelected = true;
  log.clear();
  // One 750 ms period after selection gives exactly one poll. It finds the clock at 48000 against
  // the current 44100 and reports that once.
  Platform::Kernel::AdvanceTimeMs(750);
  EXPECT_EQ(model->GetSyncStateCached(), SYNC_STATE_LOCKED_OTHER_RATE);
  EXPECT_EQ(CallsTo("Owner.RaiseDeviceEvent"), (CallLog{"Owner.RaiseDeviceEvent(2, 48000)"}));
  // Stop disarms the poll timer, as StopStopsTheEngineAndBothTimers checks.
  model->Stop(STOP_REASON_PNP_STOP);
}

}  // namespace

/*
 * Exercises the USB streaming layer against a simulated controller and device from
 * UsbDeviceFixture. Each test plugs a device definition and calls Initialize with a configuration
 * index, a streaming setup, an audio control interface and whether to select now. It then checks
 * the pipe table, the selected alternate settings, the clock entities and the pool blocks held
 * under each tag. Fault rules on the simulated device and a virtual clock measured in ticks drive
 * descriptor retries, timeouts, the remove lock, pacing against master completions and unplug.
 * Where one test runs several cases, each case tears the whole stack down before the next.
 */
#include "Device/Streaming/Usb/UsbDevice.h"

#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"

#include <memory>
#include <set>
#include <string>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;

// Converts milliseconds to clock ticks for the timing checks; for example, 5000 * Ms is the
// five-second cancel deadline.
constexpr LONGLONG Ms = Clock::TicksPerMillisecond;

TEST_F(UsbDeviceTest, BringsUpTheKestrelWithItsStreamingInterfacesSelected) {
  PlugKestrel();
  // The final true selects the mapped streaming interfaces during Initialize, so their pipes exist
  // at once; passing false defers that.
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
  EXPECT_TRUE(usb->IsHighSpeed());
  EXPECT_EQ(usb->MaxPacketsPerTransfer(), 16u);
  EXPECT_EQ(usb->BufferFramesFactor(), 2u);
  EXPECT_EQ(usb->DeviceDescriptor()->idVendor, KestrelVendorId);
  EXPECT_NE(usb->ConfigurationDescriptor(0), nullptr);
  EXPECT_TRUE(usb->IsConfigured());
  EXPECT_EQ(device->Configuration(), 1);
  EXPECT_EQ(device->AlternateSetting(KestrelRenderInterface), 1);
  EXPECT_EQ(device->AlternateSetting(KestrelCaptureInterface), 1);
  EXPECT_TRUE(usb->AreInterfacesSelected());
  EXPECT_FALSE(usb->SelectsWhileStreaming());
  EXPECT_TRUE(usb->IsExplicitFeedbackInUse());
  EXPECT_EQ(usb->ClockSourceId(), KestrelClockSourceId);
  EXPECT_FALSE(usb->IsClockSourceFixed());
  EXPECT_EQ(usb->ClockSelectorId(), KestrelClockSelectorId);
  EXPECT_EQ(usb->AudioControlInterface(), KestrelAudioControlInterface);

  ASSERT_EQ(usb->PipeCount(), 5u) << "two MIDI pipes from the configuration, then render, feedback, capture";
  UsbPipe* capture = usb->FindCapturePipe();
  UsbPipe* render = usb->FindRenderPipe();
  UsbPipe* feedback = usb->FindFeedbackPipe();
  ASSERT_TRUE(capture && render && feedback);
  // When a capture pipe exists it is the master; the RenderOnlyFeedback case below shows render
  // taking the role when there is no capture.
  EXPECT_EQ(usb->FindMasterPipe(), capture);
  EXPECT_EQ(capture->Information.EndpointAddress, KestrelCaptureEndpoint);
  EXPECT_EQ(capture->Endpoint.Channels, 8u);
  EXPECT_EQ(capture->Endpoint.PacketsPerFrame, 8u);
  // 800 bytes a packet times the 8 packets a frame checked just above.
  EXPECT_EQ(capture->FrameBytes, 800u * 8);
  EXPECT_EQ(render->Endpoint.Channels, 4u);
  // The last transfer slot being allocated shows every slot of a render pipe has a buffer.
  EXPECT_NE(render->DataBuffers[PipeTransferSlots - 1], nullptr) << "render pipes have buffers for silence";
  EXPECT_EQ(feedback->Information.EndpointAddress, KestrelFeedbackEndpoint);
  EXPECT_EQ(usb->CapturePipeCount(), 1u);
  EXPECT_EQ(usb->RenderPipeCount(), 1u);
  // One block per transfer slot for each of the two audio data pipes, render and capture; the
  // feedback and MIDI pipes hold none under this tag.
  EXPECT_EQ(Blocks(DataBufferTag), 2 * PipeTransferSlots);
  // Per slot, capture packets of 800 bytes plus render packets of 400, times 8 packets a frame,
  // times a further 2 that matches BufferFramesFactor.
  EXPECT_EQ(PoolUsageOf(DataBufferTag).bytes, PipeTransferSlots * (800 + 400) * 8 * 2);
  EXPECT_EQ(Blocks(PipeTag), 5u);

  bool audio = false, midi = false;
  EXPECT_EQ(usb->QueryStreamingFunctions(&audio, &midi), STATUS_SUCCESS);
  EXPECT_TRUE(audio);
  EXPECT_TRUE(midi);
}

TEST_F(UsbDeviceTest, ReleaseUnconfiguresAndLeavesNothingBehind) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
  // Initialize holds one reference on the bus interface; Release must drop it, as checked below.
  EXPECT_EQ(controller->BusInterfaceReferences(physical), 1);
  EXPECT_EQ(usb->Release(), STATUS_SUCCESS);
  EXPECT_EQ(device->Configuration(), 0);
  EXPECT_FALSE(usb->IsConfigured());
  EXPECT_EQ(usb->PipeCount(), 0u);
  EXPECT_EQ(controller->BusInterfaceReferences(physical), 0);
  // The layer's own tags plus those of the simulated USBD and of IRPs must all be back to zero
  // blocks.
  for (ULONG tag : {RequestBlockTag, PipeTag, DataBufferTag, DescriptorTag, InterfaceListTag, PoolTag("USBD"),
                    PoolTag("Irp ")}) {
    SCOPED_TRACE(PoolTagText(tag));
    EXPECT_EQ(Blocks(tag), 0u);
  }
}

TEST_F(UsbDeviceTest, WithoutSelectNowTheInterfacesWaitAtSettingZero) {
  PlugKestrel();
  // With select-now false, the streaming interfaces stay at setting 0 until SelectAllInterfaces is
  // called while streaming.
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, false), STATUS_SUCCESS);
  EXPECT_TRUE(usb->SelectsWhileStreaming());
  EXPECT_FALSE(usb->AreInterfacesSelected());
  EXPECT_EQ(device->AlternateSetting(KestrelCaptureInterface), 0);
  // Only the two MIDI pipes from the configuration exist, so there is no master pipe yet.
  EXPECT_EQ(usb->PipeCount(), 2u);
  EXPECT_EQ(usb->FindMasterPipe(), nullptr);
  bool audio = false, midi = false;
  usb->QueryStreamingFunctions(&audio, &midi);
  EXPECT_TRUE(audio) << "the mapped settings have audio endpoints";
  EXPECT_TRUE(midi);

  // Selecting adds render, feedback and capture pipes; deselecting removes them and puts the
  // interfaces back at setting 0.
  EXPECT_EQ(usb->SelectAllInterfaces(true), STATUS_SUCCESS);
  EXPECT_EQ(usb->PipeCount(), 5u);
  EXPECT_EQ(usb->SelectAllInterfaces(false), STATUS_SUCCESS);
  EXPECT_EQ(usb->PipeCount(), 2u);
  EXPECT_EQ(device->AlternateSetting(KestrelRenderInterface), 0);
}

TEST_F(UsbDeviceTest, ReselectingTheSameSettingReusesCaptureBuffersAndAnotherSettingFreesThem) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
  PVOID first = usb->FindCapturePipe()->DataBuffers[0];
  usb->SelectAllInterfaces(false);
  // Deselecting parks the capture and render buffers in the cache instead of freeing them, so the
  // block count stays the same.
  EXPECT_EQ(usb->BufferCache().Count(), 2u) << "render and capture pipes leave entries";
  EXPECT_EQ(Blocks(DataBufferTag), 2 * PipeTransferSlots);
  usb->SelectAllInterfaces(true);
  // Reselecting the same setting takes the parked buffer back, so the pointer is unchanged and the
  // cache empties.
  EXPECT_EQ(usb->FindCapturePipe()->DataBuffers[0], first);
  EXPECT_EQ(usb->BufferCache().Count(), 0u);

  usb->SelectAllInterfaces(false);
  // Setting 2 halves the packet size, so the cached entries no longer fit and are freed on the
  // next select.
  usb->SetStreamingSetup(SetupFor({{KestrelRenderInterface, 2}, {KestrelCaptureInterface, 2}}));
  usb->SelectAllInterfaces(true);
  UsbPipe* capture = usb->FindCapturePipe();
  EXPECT_EQ(capture->AlternateSetting, 2);
  EXPECT_EQ(capture->FrameBytes, 400u * 8);
  EXPECT_EQ(usb->BufferCache().Count(), 0u) << "entries of the other setting were freed";
  EXPECT_EQ(Blocks(DataBufferTag), 2 * PipeTransferSlots);
  // The same block count, but each slot now holds 400 + 200 bytes a packet, times 8 packets, times
  // 2.
  EXPECT_EQ(PoolUsageOf(DataBufferTag).bytes, PipeTransferSlots * (400 + 200) * 8 * 2);
}

TEST_F(UsbDeviceTest, ChannelOffsetsCountWithinEachDirection) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
  // Offsets restart at zero in each direction, since capture and render count their channels
  // separately.
  EXPECT_EQ(usb->FindCapturePipe()->ChannelOffset, 0);
  EXPECT_EQ(usb->FindRenderPipe()->ChannelOffset, 0);
}

TEST_F(UsbDeviceTest, NextPipeWalksTheTableAndSurvivesARemovedPipe) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
  std::vector<const UsbPipe*> walked;
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb->NextPipe(&pipe, &hint)) walked.push_back(pipe);
  ASSERT_EQ(walked.size(), usb->PipeCount());
  for (ULONG i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], usb->Pipe(i));

  // A pipe not in the table cannot be found by search, so NextPipe takes the hint as the index to
  // continue from.
  UsbPipe stranger{};
  pipe = &stranger;
  hint = 1;
  ASSERT_TRUE(usb->NextPipe(&pipe, &hint)) << "a pipe no longer in the table continues at the hint";
  EXPECT_EQ(pipe, usb->Pipe(1));
  pipe = &stranger;
  hint = 9;
  // A hint past the table end with an unknown pipe ends the walk.
  EXPECT_FALSE(usb->NextPipe(&pipe, &hint));
  pipe = const_cast<UsbPipe*>(usb->Pipe(0));
  hint = 4;
  // Pipe(0) with hint 4: the hint does not match, so the search finds index 0, returns the pipe at
  // 1 and rewrites the hint to 1.
  ASSERT_TRUE(usb->NextPipe(&pipe, &hint)) << "a stale hint is corrected by searching";
  EXPECT_EQ(pipe, usb->Pipe(1));
  EXPECT_EQ(hint, 1u);
}

TEST_F(UsbDeviceTest, VariantsComeUpAsTheirDescriptorsSayOrAreRefused) {
  struct Case {
    DeviceVariant variant;
    ULONG configurationIndex;
    StreamingSetup setup;
    NTSTATUS expected;
    bool highSpeed;
    USHORT clockSource;
    bool fixed;
    USHORT selector;
    bool capture, render, feedback;
  };
  // class1 maps interfaces 1 and 2 at setting 1; renderOnly maps only the render interface.
  const StreamingSetup class1 = SetupFor({{1, 1}, {2, 1}});
  const StreamingSetup renderOnly = SetupFor({{KestrelRenderInterface, 1}});
  // A failed Initialize leaves every clock id at zero and no pipes, while IsHighSpeed stays true
  // in those rows.
  const Case cases[] = {
      {DeviceVariant::Kestrel, 0, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0x28, true, true, true},
      {DeviceVariant::FullSpeedClass1, 0, class1, STATUS_SUCCESS, false, 0, false, 0, true, true, true},
      {DeviceVariant::RenderOnlyFeedback, 0, renderOnly, STATUS_SUCCESS, true, 0x29, false, 0x28, false, true, true},
      {DeviceVariant::FixedClock, 0, KestrelSetup, STATUS_SUCCESS, true, 0x29, true, 0, true, true, true},
      {DeviceVariant::NoClockSelector, 0, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0, true, true, true},
      {DeviceVariant::SeveralConfigurations, 1, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0x28, true, true, true},
      {DeviceVariant::TooManyRates, 0, class1, STATUS_SUCCESS, false, 0, false, 0, true, true, true},
      {DeviceVariant::TooManyJacks, 0, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0x28, true, true, true},
      {DeviceVariant::TruncatedStrings, 0, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0x28, true, true, true},
      {DeviceVariant::TooManyConfigurations, 3, KestrelSetup, STATUS_SUCCESS, true, 0x29, false, 0x28, true, true, true},
      {DeviceVariant::TooManyConfigurations, 5, KestrelSetup, STATUS_UNSUCCESSFUL, true, 0, false, 0, false, false, false},
      // A length below 2 ends the configuration early: the interfaces it counts are not all there, so
      // the selection cannot be built.
      {DeviceVariant::ZeroLengthDescriptor, 0, KestrelSetup, STATUS_INSUFFICIENT_RESOURCES, true, 0, false, 0, false,
       false, false},
      {DeviceVariant::OneByteDescriptor, 0, KestrelSetup, STATUS_INSUFFICIENT_RESOURCES, true, 0, false, 0, false, false,
       false},
      {DeviceVariant::OverlongDescriptor, 0, KestrelSetup, STATUS_UNSUCCESSFUL, true, 0, false, 0, false, false, false},
      {DeviceVariant::LengthPastTotal, 0, KestrelSetup, STATUS_UNSUCCESSFUL, true, 0, false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VariantName(c.variant)) + " configuration " + std::to_string(c.configurationIndex));
    Plug(MakeDevice(c.variant));
    // The audio control interface is 1 for every variant, with select-now true.
    EXPECT_EQ(usb->Initialize(c.configurationIndex, c.setup, 1, true), c.expected);
    EXPECT_EQ(usb->IsHighSpeed(), c.highSpeed);
    EXPECT_EQ(usb->ClockSourceId(), c.clockSource);
    EXPECT_EQ(usb->IsClockSourceFixed(), c.fixed);
    EXPECT_EQ(usb->ClockSelectorId(), c.selector);
    EXPECT_EQ(usb->FindCapturePipe() != nullptr, c.capture);
    EXPECT_EQ(usb->FindRenderPipe() != nullptr, c.render);
    EXPECT_EQ(usb->FindFeedbackPipe() != nullptr, c.feedback);
    if (c.variant == DeviceVariant::FullSpeedClass1) {
      EXPECT_EQ(usb->MaxPacketsPerTransfer(), 2u);
      EXPECT_EQ(usb->FindCapturePipe()->Endpoint.PacketsPerFrame, 1u);
    }
    if (c.variant == DeviceVariant::RenderOnlyFeedback) {
      EXPECT_EQ(usb->FindMasterPipe(), usb->FindRenderPipe());
    }
    if (c.variant == DeviceVariant::TooManyConfigurations) {
      // wValue holds the descriptor type in its high byte and the index in its low byte, so
      // configuration index 4 is never asked for, and index 3 is requested twice.
      EXPECT_EQ(CountRequests(USB_REQUEST_GET_DESCRIPTOR, 0x0204), 0u) << "only four configurations are read";
      EXPECT_EQ(CountRequests(USB_REQUEST_GET_DESCRIPTOR, 0x0203), 2u);
    }
    // The order matters: the layer is released and destroyed before the functional device object
    // is detached and deleted, then the device is unplugged and removed, so the pool returns to
    // its starting state before the next variant.
    usb->Release();
    usb.reset();
    ks.reset();
    IoDetachDevice(lower);
    IoDeleteDevice(functional);
    functional = nullptr;
    controller->Unplug(physical);
    RunPending();
    controller->Remove(physical);
    ExpectPoolAsBefore();
  }
}

TEST_F(UsbDeviceTest, KeepsAtMostThirtyPipes) {
  DescriptorBuilder builder(1);
  // Three interfaces of 15 bulk endpoints each, with interface 1 using IN addresses, give 45
  // endpoints, more than the table keeps.
  for (UCHAR number = 0; number < 3; ++number) {
    builder.Interface(number, 0, 0xFF, 0, 0);
    for (UCHAR e = 1; e <= 15; ++e) builder.Endpoint(static_cast<UCHAR>(e | (number == 1 ? 0x80 : 0)), 0x02, 512, 0);
  }
  DeviceDefinition definition;
  definition.device = DeviceDescriptorBytes(0x0200, 0x1234, 0x5678, 0x0100, 0, 0, 0, 1);
  definition.configurations = {builder.Build()};
  definition.strings = {LanguageDescriptorBytes({USB_LANGUAGE_ENGLISH_US})};
  Plug(definition);
  // An empty setup maps no streaming interface, so every pipe comes from the configuration as it
  // stands.
  ASSERT_EQ(usb->Initialize(0, SetupFor({}), 0, true), STATUS_SUCCESS);
  // The pipes past the limit are dropped, and no pipe blocks are allocated for them.
  EXPECT_EQ(usb->PipeCount(), UsbMaxPipes);
  EXPECT_EQ(Blocks(PipeTag), UsbMaxPipes);
}

TEST_F(UsbDeviceTest, StringsEndAfterWhatTheDeviceSentEvenWhenItClaimsMore) {
  Plug(MakeDevice(DeviceVariant::TruncatedStrings));
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  struct Case {
    UCHAR index;
    bool present;
    std::u16string text;
  };
  const Case cases[] = {
      {1, true, u"Veloxa"},
      {2, true, u"Kest"},  // claims 40 bytes, sends 10
      {3, true, u"KS"},    // odd length 7
      {4, true, u""},      // a bare header
      {5, false, u""},     // a length of 1
      {60, false, u""},    // no such string: the device stalls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.index));
    PUSB_STRING_DESCRIPTOR descriptor = usb->GetStringDescriptor(c.index);
    EXPECT_EQ(descriptor != nullptr, c.present);
    if (descriptor == nullptr) continue;
    // Skips the two-byte header as one UTF-16 unit and reads to a terminator. A 10-byte answer
    // leaves 8 bytes, "Kest"; an odd length of 7 leaves 5 bytes, and only two whole characters,
    // "KS".
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(descriptor) + 1), c.text);
    // The caller owns the returned descriptor and frees it under DescriptorTag.
    ExFreePoolWithTag(descriptor, DescriptorTag);
  }
}

TEST_F(UsbDeviceTest, DescriptorReadsRetryAnswersOfTheWrongLength) {
  PlugKestrel();
  // The first three device descriptor answers (type 1, index 0) are cut to 8 bytes; the fourth is
  // whole, so there are four requests in all.
  device->AddFault({.kind = RequestKind::Control, .request = USB_REQUEST_GET_DESCRIPTOR, .value = 0x0100,
                    .action = FaultAction::Shorten, .bytes = 8, .times = 3});
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  EXPECT_EQ(CountRequests(USB_REQUEST_GET_DESCRIPTOR, 0x0100), 4u);
}

// Devices pad their configurations; the bytes after the last whole descriptor are left alone, but
// a descriptor running past wTotalLength spoils the configuration. (The simulated host itself still
// refuses to select a padded configuration, so only the layer's own reading is shown.)
TEST_F(UsbDeviceTest, PaddingAfterTheLastDescriptorIsLeftAlone) {
  struct Case {
    const char* name;
    std::vector<UCHAR> trailing;
    bool kept;
  };
  const Case cases[] = {
      {"one zero", {0}, true},
      {"one byte", {9}, true},
      {"eight zeros", std::vector<UCHAR>(8, 0), true},
      {"a head claiming more than is left", {9, 0x24}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDefinition padded = MakeDevice(DeviceVariant::Kestrel);
    std::vector<UCHAR>& bytes = padded.configurations[0];
    bytes.insert(bytes.end(), c.trailing.begin(), c.trailing.end());
    // wTotalLength is stored little-endian at bytes 2 and 3, so it is raised to cover the appended
    // bytes.
    bytes[2] = static_cast<UCHAR>(bytes.size() & 0xFF);
    bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
    Plug(padded);
    // Only the descriptor reading runs here, not Initialize.
    ASSERT_EQ(usb->ReadDeviceDescriptors(), STATUS_SUCCESS);
    const USB_CONFIGURATION_DESCRIPTOR* configuration = usb->ConfigurationDescriptor(0);
    // A lone trailing byte or zeros are too short to form a descriptor and are ignored. The pair
    // 9, 0x24 forms a header claiming 9 bytes with only 2 left, so the configuration is dropped.
    EXPECT_EQ(configuration != nullptr, c.kept);
    if (configuration != nullptr) {
      EXPECT_EQ(configuration->wTotalLength, bytes.size());
      // The clock entities are still found through the padded configuration, so parsing stops
      // cleanly at the padding.
      EXPECT_EQ(FindClockEntities(configuration, true).ClockSourceId, KestrelClockSourceId);
    }
    ReleaseStack();
  }
}

TEST_F(UsbDeviceTest, ADeviceThatNeverAnswersRightIsRefusedAfterElevenAttempts) {
  PlugKestrel();
  // With times 0 every answer stays short, so Initialize stops after the first request plus
  // UsbDescriptorRetries retries and never sets a configuration.
  device->AddFault({.kind = RequestKind::Control, .request = USB_REQUEST_GET_DESCRIPTOR, .value = 0x0100,
                    .action = FaultAction::Shorten, .bytes = 8, .times = 0});
  EXPECT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(CountRequests(USB_REQUEST_GET_DESCRIPTOR, 0x0100), UsbDescriptorRetries + 1);
  EXPECT_EQ(device->Configuration(), 0);
}

TEST_F(UsbDeviceTest, ASynchronousRequestIsCancelledAfterFiveSeconds) {
  PlugKestrel();
  // No control request is ever answered, so the synchronous submit must cancel on its own
  // deadline.
  device->AddFault({.kind = RequestKind::Control, .action = FaultAction::NoAnswer});
  URB urb{};
  UCHAR buffer[18];
  urb.UrbControlDescriptorRequest.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
  urb.UrbControlDescriptorRequest.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb.UrbControlDescriptorRequest.TransferBuffer = buffer;
  urb.UrbControlDescriptorRequest.TransferBufferLength = sizeof buffer;
  urb.UrbControlDescriptorRequest.DescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
  LONGLONG start = Clock::Now();
  EXPECT_EQ(usb->SubmitUrbSync(&urb), STATUS_IO_TIMEOUT);
  // The virtual clock lands exactly on the five-second deadline, and the cancelled URB leaves
  // nothing pending on the controller.
  EXPECT_EQ(Clock::Now() - start, 5000 * Ms);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
}

TEST_F(UsbDeviceTest, RequestsFailWithoutTheRemoveLockAndSendNothing) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  UsbPipe* capture = usb->FindCapturePipe();
  USBD_PIPE_HANDLE handle = capture->Information.PipeHandle;
  device->ClearRequests();
  // Acquiring and then release-and-wait leaves the lock in the removed state, after which every
  // later acquire fails.
  ASSERT_TRUE(context->AcquireRemoveLock());  // as the removal does
  context->ReleaseRemoveLockAndWait();
  // Each call fails before building a request, so no port cycle is counted and the device sees
  // nothing.
  EXPECT_EQ(usb->ResetPipe(handle, true), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(usb->CyclePort(), STATUS_UNSUCCESSFUL);
  USB_TOPOLOGY_ADDRESS address{};
  EXPECT_EQ(usb->GetTopologyAddress(&address), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(controller->PortCycleCount(physical), 0u);
  EXPECT_TRUE(device->Requests().empty());
}

TEST_F(UsbDeviceTest, PortCycleTopologyAndFrameReachTheBus) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  USB_TOPOLOGY_ADDRESS address{};
  EXPECT_EQ(usb->GetTopologyAddress(&address), STATUS_SUCCESS);
  EXPECT_EQ(address.RootHubPortNumber, 1);
  ULONG frame = 0;
  EXPECT_EQ(usb->GetCurrentFrame(&frame), STATUS_SUCCESS);
  EXPECT_EQ(frame, controller->CurrentFrame());
  {
    // At DISPATCH_LEVEL the frame number is read through the bus interface rather than by a waited
    // request.
    ScopedIrql dispatch(DISPATCH_LEVEL);
    ULONG busFrame = 0;
    EXPECT_EQ(usb->GetCurrentFrame(&busFrame), STATUS_SUCCESS) << "through the bus interface";
    EXPECT_EQ(busFrame, controller->CurrentFrame());
  }
  EXPECT_EQ(usb->CyclePort(), STATUS_SUCCESS);
  EXPECT_EQ(controller->PortCycleCount(physical), 1u);
}

TEST_F(UsbDeviceTest, ResetAndAbortReachThePipe) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  EXPECT_EQ(usb->ResetPipe(usb->FindCapturePipe()->Information.PipeHandle, true), STATUS_SUCCESS);
  EXPECT_EQ(usb->ResetPipe(usb->FindFeedbackPipe()->Information.PipeHandle, false), STATUS_SUCCESS);
  UsbPipe* midiIn = nullptr;
  for (ULONG i = 0; i < usb->PipeCount(); ++i) {
    if (usb->Pipe(i)->Information.EndpointAddress == KestrelMidiInEndpoint) midiIn = const_cast<UsbPipe*>(usb->Pipe(i));
  }
  ASSERT_NE(midiIn, nullptr);
  // Clears the earlier requests so that only the bulk pipe reset's CLEAR_FEATURE (feature 0) is
  // counted.
  device->ClearRequests();
  EXPECT_EQ(usb->ResetPipe(midiIn->Information.PipeHandle, true), STATUS_SUCCESS);
  EXPECT_EQ(CountRequests(USB_REQUEST_CLEAR_FEATURE, 0), 1u) << "a bulk pipe's halt is cleared on the device";
}

TEST_F(UsbDeviceTest, UnplugFailsRequestsAndReleaseStillFreesEverything) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  // Once unplugged, requests fail with STATUS_NO_SUCH_DEVICE, and Release reports that status yet
  // still frees pipes, buffers and descriptors.
  controller->Unplug(physical);
  EXPECT_EQ(usb->ResetPipe(usb->FindCapturePipe()->Information.PipeHandle, true), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(usb->Release(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(Blocks(PipeTag), 0u);
  EXPECT_EQ(Blocks(DataBufferTag), 0u);
  EXPECT_EQ(Blocks(DescriptorTag), 0u);
}

TEST_F(UsbDeviceTest, PacedRequestsWaitForTheNextMasterCompletionAtMost15Ms) {
  PlugKestrel();
  ASSERT_EQ(usb->Initialize(0, KestrelSetup, 1, true), STATUS_SUCCESS);
  // One frame a transfer, so master completions come often enough for pacing to be measured in
  // milliseconds.
  usb->SetFramesPerTransfer(1);
  struct Case {
    const char* what;
    bool streaming;
    std::optional<LONGLONG> completionAfterMs;
    LONGLONG sentBeforeMs;
  };
  const Case cases[] = {
      {"not streaming: sent at once", false, std::nullopt, 1},
      {"streaming: sent after the master completion", true, 3, 4},
      {"streaming without completions: sent after 15 ms", true, std::nullopt, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    usb->SetStreaming(c.streaming);
    LONGLONG start = Clock::Now();
    if (c.completionAfterMs) {
      // Simulates the master pipe completing 3 ms in, which releases the waiting reset.
      ScheduleDispatchCallback(start + *c.completionAfterMs * Ms, [this] { usb->NoteMasterCompletion(); });
    }
    device->ClearRequests();
    NTSTATUS status = usb->ResetPipe(usb->FindCapturePipe()->Information.PipeHandle, true);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // The reset of an isochronous pipe is answered at the frame after it was sent.
    LONGLONG elapsed = Clock::Now() - start;
    // The window is one millisecond either side of sentBeforeMs; for example, a completion at 3 ms
    // has the reset answered at about 4 ms.
    EXPECT_LE(elapsed, c.sentBeforeMs * Ms + Ms);
    EXPECT_GE(elapsed, (c.sentBeforeMs - 1) * Ms);
  }
  // Ends streaming so the fixture's teardown does not pace its requests.
  usb->SetStreaming(false);
}

}  // namespace

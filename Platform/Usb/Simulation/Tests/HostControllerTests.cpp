/*
 * Exercises the simulated host controller with a Kestrel device plugged in and driven through a
 * UsbClient, which sends URBs and records each completion's status, IRQL, frame and order. The Bus
 * fixture builds the controller, plugs the device and keeps the pipes of the selected interfaces.
 * Most tests run in pumped mode on virtual time and advance the clock to reach the frame
 * boundaries where transfers start and complete. Tests of races switch to threaded execution on
 * real time, then restore virtual time and pumped mode before returning, since TearDown still runs
 * pending work.
 */
#include "Platform/Usb/Simulation/HostController.h"

#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/Tests/UsbClient.h"

#include <atomic>
#include <thread>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;
using namespace Platform::Usb::Testing;

class Bus : public Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The bus starts at frame 1000. Frame 1003 starting at 30'000 means 10'000 time units per
    // frame, with frame 1000 starting at zero.
    controller = std::make_unique<HostController>(1000);
    device = std::make_shared<SimulatedDevice>(MakeDevice(DeviceVariant::Kestrel));
    physical = controller->Plug(device);
    client = std::make_unique<UsbClient>(*controller, physical);
  }

  void TearDown() override {
    // The client goes first and its leftover completions run before the controller that delivers
    // them is destroyed.
    client.reset();
    RunPending();
    controller.reset();
    KernelTest::TearDown();
  }

  // Selects configuration 1 with every interface at alternate setting 0.
  void SelectConfiguration() {
    // A member copy, so the interface descriptors parsed out of it stay valid while the request is
    // built.
    configuration = device->Definition().configurations[0];
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    for (LONG number = 0; number < descriptor->bNumInterfaces; ++number) {
      // The -1 arguments match any class, subclass and protocol, so this finds alternate setting 0
      // of each interface number.
      list.push_back({USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, number, 0, -1, -1, -1), nullptr});
    }
    // A null entry ends the list.
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(descriptor, list.data());
    ASSERT_EQ(client->SendAndWait(urb), STATUS_SUCCESS);
    // Kept for the select-interface requests that follow.
    configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    // The pipe information is copied out before the request is freed, because the list's Interface
    // pointers point into the request's memory.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      USBD_INTERFACE_INFORMATION* information = list[i].Interface;
      for (ULONG p = 0; p < information->NumberOfPipes; ++p) {
        const USBD_PIPE_INFORMATION& pipe = information->Pipes[p];
        pipes[pipe.EndpointAddress] = pipe;
      }
    }
    ExFreePool(urb);
  }

  void SelectInterface(UCHAR number, UCHAR alternate, NTSTATUS expected = STATUS_SUCCESS) {
    // Room for a request with two pipes, never smaller than a URB, held in 8-byte units so the URB
    // is aligned.
    std::vector<uint64_t> storage(std::max(GET_SELECT_INTERFACE_REQUEST_SIZE(2), sizeof(URB)) / 8 + 1);
    auto* urb = reinterpret_cast<PURB>(storage.data());
    urb->UrbHeader.Length = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(2));
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbSelectInterface.ConfigurationHandle = configurationHandle;
    USBD_INTERFACE_INFORMATION& information = urb->UrbSelectInterface.Interface;
    information.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(2));
    information.InterfaceNumber = number;
    information.AlternateSetting = alternate;
    // On a status mismatch the assertion returns before any pipe is read.
    ASSERT_EQ(client->SendAndWait(urb), expected);
    // Pipes of the new setting replace entries with the same endpoint address; entries of other
    // endpoints stay in the map.
    for (ULONG p = 0; p < information.NumberOfPipes; ++p) pipes[information.Pipes[p].EndpointAddress] = information.Pipes[p];
  }

  std::unique_ptr<HostController> controller;
  std::shared_ptr<SimulatedDevice> device;
  PDEVICE_OBJECT physical = nullptr;
  std::unique_ptr<UsbClient> client;
  std::vector<UCHAR> configuration;
  USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
  // Pipe information by endpoint address, filled by the two selection helpers.
  std::map<UCHAR, USBD_PIPE_INFORMATION> pipes;
};

TEST_F(Bus, FramesCountMillisecondsOfTheOneClock) {
  EXPECT_EQ(controller->CurrentFrame(), 1000u);
  // 25'000 units is halfway through frame 1002, whose successor 1003 starts at 30'000.
  AdvanceTime(25'000);
  EXPECT_EQ(controller->CurrentFrame(), 1002u);
  EXPECT_EQ(controller->FrameStartTime(1003), 30'000);
  URB urb{};
  urb.UrbHeader.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
  urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
  // Unlike transfers, this request completes inside Send.
  EXPECT_EQ(client->Send(&urb), STATUS_SUCCESS) << "answered at once";
  EXPECT_EQ(urb.UrbGetCurrentFrameNumber.FrameNumber, 1002u);
}

TEST_F(Bus, DescriptorRequestsCompleteAtTheNextFrameAtDispatchLevel) {
  // Time 4'000 lies inside frame 1000, so the request waits for frame 1001 at 10'000.
  AdvanceTime(4'000);
  std::vector<UCHAR> buffer(18);
  URB urb = DescriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buffer.data(), 18);
  Completion* completion = nullptr;
  EXPECT_EQ(client->Send(&urb, &completion), STATUS_PENDING);
  // Running pending work without moving the clock completes nothing.
  RunPending();
  EXPECT_FALSE(completion->done);
  // 4'000 plus 6'000 reaches the start of frame 1001, where the completion runs at dispatch level.
  AdvanceTime(6'000);
  ASSERT_TRUE(completion->done);
  EXPECT_EQ(completion->status, STATUS_SUCCESS);
  EXPECT_EQ(completion->irql, DISPATCH_LEVEL);
  EXPECT_EQ(completion->frame, 1001u);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
  EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
  EXPECT_EQ(buffer, device->Definition().device);
}

TEST_F(Bus, StalledRequestsFailAsUnsuccessfulWithTheStallStatus) {
  std::vector<UCHAR> buffer(64);
  URB urb = DescriptorRequest(USB_CONFIGURATION_DESCRIPTOR_TYPE, 3, 0, buffer.data(), 64);
  EXPECT_EQ(client->SendAndWait(&urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
  // No bytes count as moved when the request fails.
  EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 0u);
}

TEST_F(Bus, SelectingAConfigurationOpensThePipesOfEveryInterface) {
  SelectConfiguration();
  EXPECT_NE(configurationHandle, nullptr);
  EXPECT_EQ(device->Configuration(), 1);
  ASSERT_EQ(pipes.size(), 2u) << "alternate settings 0 have only the MIDI endpoints";
  EXPECT_EQ(pipes[KestrelMidiInEndpoint].PipeType, UsbdPipeTypeBulk);
  EXPECT_EQ(pipes[KestrelMidiInEndpoint].MaximumPacketSize, 512);
  EXPECT_NE(pipes[KestrelMidiInEndpoint].PipeHandle, nullptr);

  // Alternate setting 1 of the render interface adds its isochronous OUT pipe and its feedback
  // pipe.
  SelectInterface(KestrelRenderInterface, 1);
  EXPECT_EQ(device->AlternateSetting(KestrelRenderInterface), 1);
  EXPECT_EQ(pipes[KestrelRenderEndpoint].PipeType, UsbdPipeTypeIsochronous);
  EXPECT_EQ(pipes[KestrelRenderEndpoint].MaximumPacketSize, 400);
  EXPECT_EQ(pipes[KestrelFeedbackEndpoint].Interval, 4);
  SelectInterface(KestrelRenderInterface, 7, STATUS_INVALID_PARAMETER);
}

TEST_F(Bus, IsochronousInStartsAsSoonAsPossibleAndCarriesTheClocksSamples) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  ULONG now = controller->CurrentFrame();
  // 16 packets with 800 bytes of room each, IN, with no start frame, so the controller starts the
  // transfer as soon as possible.
  IsoRequest request(pipes[KestrelCaptureEndpoint].PipeHandle, 16, 800, true, std::nullopt);
  Completion* completion = nullptr;
  EXPECT_EQ(client->Send(request.Urb(), &completion), STATUS_PENDING);
  auto& transfer = request.Urb()->UrbIsochronousTransfer;
  // The start frame is written into the URB when it is sent: AsapLatencyFrames after the current
  // frame.
  EXPECT_EQ(transfer.StartFrame, now + AsapLatencyFrames);
  client->Wait(*completion);
  EXPECT_EQ(completion->status, STATUS_SUCCESS);
  EXPECT_EQ(completion->frame, now + AsapLatencyFrames + 2) << "16 microframes end two frames later";
  EXPECT_EQ(transfer.ErrorCount, 0u);
  for (ULONG k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(request.Packet(k).Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(request.Packet(k).Length, 6u * 8 * 4);
  }
  // Each packet holds 192 bytes, so the reported length is their sum: 16 × 192 = 3072.
  EXPECT_EQ(transfer.TransferBufferLength, 16u * 192);
}

TEST_F(Bus, ABusyHostCompletesTransfersLateAndOutOfOrder) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  USBD_PIPE_HANDLE pipe = pipes[KestrelCaptureEndpoint].PipeHandle;
  ULONG now = controller->CurrentFrame();
  // As the checks below show, the next isochronous completion is held three frames past its
  // transfer's end, and only one transfer is held.
  controller->DelayIsochronousCompletions(3, 1);
  // At high speed 8 packets fill one frame. This transfer runs in frame now+1 and ends at now+2,
  // so it completes at now+5. The next two complete on time, at now+3 and now+4.
  IsoRequest late(pipe, 8, 800, true, now + 1);
  IsoRequest onTime(pipe, 8, 800, true, now + 2);
  IsoRequest after(pipe, 8, 800, true, now + 3);
  Completion* first = nullptr;
  Completion* second = nullptr;
  Completion* third = nullptr;
  client->Send(late.Urb(), &first);
  client->Send(onTime.Urb(), &second);
  client->Send(after.Urb(), &third);
  client->Wait(*first);
  EXPECT_EQ(first->frame, now + 2 + 3) << "three frames after its end";
  EXPECT_TRUE(second->done) << "the next transfer completed first";
  EXPECT_EQ(second->frame, now + 3);
  client->Wait(*third);
  EXPECT_EQ(third->frame, now + 4) << "only one transfer was delayed";
  EXPECT_EQ(first->status, STATUS_SUCCESS);
}

// The device takes an OUT packet when its frame begins: what the client writes into the buffer
// after that never reaches it, however late the transfer completes.
TEST_F(Bus, OutPacketsAreTakenWhenTheirFrameBeginsHoweverLateTheyComplete) {
  SelectConfiguration();
  SelectInterface(KestrelRenderInterface, 1);
  USBD_PIPE_HANDLE pipe = pipes[KestrelRenderEndpoint].PipeHandle;
  device->ResetReceivedAudio();
  ULONG now = controller->CurrentFrame();
  controller->DelayIsochronousCompletions(3, 1);
  // 8 packets of 96 bytes make 768 bytes for the transfer.
  constexpr ULONG PacketBytes = 6 * 4 * 4;  // 48 kHz: 6 frames of 4 channels of 4 bytes
  IsoRequest out(pipe, 8, PacketBytes, false, now + 1);
  std::fill(out.buffer.begin(), out.buffer.end(), 0x11);
  Completion* done = nullptr;
  client->Send(out.Urb(), &done);
  // One millisecond reaches the start of frame now+1, where the device takes the packets. The
  // buffer is overwritten afterwards, while the delayed completion is still outstanding.
  AdvanceTimeMs(1);
  ASSERT_EQ(controller->CurrentFrame(), now + 1);
  std::fill(out.buffer.begin(), out.buffer.end(), 0x22);
  client->Wait(*done);
  EXPECT_EQ(done->frame, now + 2 + 3) << "three frames after its end";
  EXPECT_EQ(done->status, STATUS_SUCCESS);
  EXPECT_EQ(device->ReceivedAudio(KestrelRenderEndpoint).data, std::vector<UCHAR>(8 * PacketBytes, 0x11))
      << "the packets left at the start of their frame";
}

TEST_F(Bus, LatePacketsFailAndAllLateFailsTheTransfer) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  USBD_PIPE_HANDLE pipe = pipes[KestrelCaptureEndpoint].PipeHandle;
  ULONG now = controller->CurrentFrame();
  struct Case {
    LONG startOffset;
    ULONG packets;
    ULONG expectedErrors;
    NTSTATUS expectedStatus;
    USBD_STATUS expectedUrbStatus;
  };
  // Starting in the current frame makes its eight microframe packets late. With 16 packets the
  // second frame still goes out, so the transfer succeeds with 8 errors. With only 8 packets every
  // one is late and the whole transfer fails.
  const Case cases[] = {
      {1, 16, 0, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
      {0, 16, 8, STATUS_SUCCESS, USBD_STATUS_SUCCESS},  // the current frame is late, the next one is not
      {0, 8, 8, STATUS_UNSUCCESSFUL, USBD_STATUS_ISOCH_REQUEST_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startOffset << " " << c.packets);
    // Each case's wait moves the clock, so the current frame is read again.
    now = controller->CurrentFrame();
    IsoRequest request(pipe, c.packets, 800, true, now + c.startOffset);
    Completion* completion = nullptr;
    client->Send(request.Urb(), &completion);
    client->Wait(*completion);
    EXPECT_EQ(completion->status, c.expectedStatus);
    EXPECT_EQ(request.Urb()->UrbHeader.Status, c.expectedUrbStatus);
    EXPECT_EQ(request.Urb()->UrbIsochronousTransfer.ErrorCount, c.expectedErrors);
    if (c.expectedErrors != 0) {
      EXPECT_EQ(request.Packet(0).Status, USBD_STATUS_ISO_NA_LATE_USBPORT);
    }
  }
}

TEST_F(Bus, RefusesBadIsochronousRequestsAtOnce) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  SelectInterface(KestrelRenderInterface, 1);
  ULONG now = controller->CurrentFrame();
  struct Case {
    const char* what;
    UCHAR endpoint;
    ULONG packets;
    ULONG packetBytes;
    std::optional<ULONG> start;
    USBD_STATUS expected;
  };
  // 12 packets is not a multiple of the 8 microframes in a frame; 2000 frames ahead and one frame
  // ago are bad start frames; 401 bytes exceeds the render pipe's 400-byte maximum; the MIDI pipe
  // is bulk.
  const Case cases[] = {
      {"not a whole frame of microframes", KestrelCaptureEndpoint, 12, 800, std::nullopt, USBD_STATUS_INVALID_PARAMETER},
      {"too far ahead", KestrelCaptureEndpoint, 8, 800, now + 2000, USBD_STATUS_BAD_START_FRAME},
      {"already passed", KestrelCaptureEndpoint, 8, 800, now - 1, USBD_STATUS_BAD_START_FRAME},
      {"OUT packet above the maximum", KestrelRenderEndpoint, 8, 401, std::nullopt, USBD_STATUS_INVALID_PARAMETER},
      {"bulk pipe", KestrelMidiInEndpoint, 8, 64, std::nullopt, USBD_STATUS_INVALID_PIPE_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IsoRequest request(pipes[c.endpoint].PipeHandle, c.packets, c.packetBytes, USB_ENDPOINT_DIRECTION_IN(c.endpoint),
                       c.start);
    Completion* completion = nullptr;
    // Each refused request completes inside Send, not at a frame boundary, and still at dispatch
    // level.
    EXPECT_NE(client->Send(request.Urb(), &completion), STATUS_PENDING);
    EXPECT_TRUE(completion->done);
    EXPECT_EQ(completion->irql, DISPATCH_LEVEL);
    EXPECT_EQ(request.Urb()->UrbHeader.Status, c.expected);
  }
}

TEST_F(Bus, HighBandwidthOutPipesTakeEveryTransactionOfTheirMicroframe) {
  struct Case {
    USHORT wMaxPacketSize;
    ULONG bytesPerMicroframe;
  };
  // Bits 11 and 12 of wMaxPacketSize give the extra transactions per microframe, and the low 11
  // bits give the packet size: 0x0C00 is 2 × 1024, 0x1400 is 3 × 1024 and 0x0A00 is 2 × 512.
  const Case cases[] = {
      {0x0C00, 2 * 1024},
      {0x1400, 3 * 1024},
      {0x0A00, 2 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wMaxPacketSize);
    DeviceDefinition definition;
    definition.device = DeviceDescriptorBytes(0x0200, 0x1234, 0x5678, 0x0100, 0, 0, 0, 1);
    // Interface 0 has no endpoint in alternate setting 0 and one isochronous OUT endpoint in
    // alternate setting 1, which the configuration request selects.
    definition.configurations = {DescriptorBuilder(1)
                                     .Interface(0, 0, 0xFF, 0, 0)
                                     .Interface(0, 1, 0xFF, 0, 0)
                                     .Endpoint(0x01, USB_ENDPOINT_TYPE_ISOCHRONOUS, c.wMaxPacketSize, 1)
                                     .Build()};
    definition.strings = {LanguageDescriptorBytes({0x0409})};
    UsbClient wide(*controller, controller->Plug(std::make_shared<SimulatedDevice>(definition)));
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(definition.configurations[0].data());
    USBD_INTERFACE_LIST_ENTRY list[] = {
        {USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, 0, 1, -1, -1, -1), nullptr}, {nullptr, nullptr}};
    PURB select = USBD_CreateConfigurationRequestEx(descriptor, list);
    ASSERT_EQ(wide.SendAndWait(select), STATUS_SUCCESS);
    // Copied before the request that holds it is freed.
    const USBD_PIPE_INFORMATION pipe = list[0].Interface->Pipes[0];
    ExFreePool(select);
    // The pipe's maximum is the whole per-microframe byte count, not the raw wMaxPacketSize field.
    EXPECT_EQ(pipe.MaximumPacketSize, c.bytesPerMicroframe);

    IsoRequest full(pipe.PipeHandle, 8, c.bytesPerMicroframe, false, std::nullopt);
    EXPECT_EQ(wide.SendAndWait(full.Urb()), STATUS_SUCCESS);
    EXPECT_EQ(full.Urb()->UrbHeader.Status, USBD_STATUS_SUCCESS);
    // One byte over the per-microframe total is refused.
    IsoRequest over(pipe.PipeHandle, 8, c.bytesPerMicroframe + 1, false, std::nullopt);
    EXPECT_EQ(wide.SendAndWait(over.Urb()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(over.Urb()->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
  }
}

TEST_F(Bus, CompletionsArriveInFrameOrderAcrossPipes) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  SelectInterface(KestrelRenderInterface, 1);
  ULONG now = controller->CurrentFrame();
  // Sent in the order late, early, same. Early and same run in frame now+3 and late in frame
  // now+5.
  IsoRequest late(pipes[KestrelCaptureEndpoint].PipeHandle, 8, 800, true, now + 5);
  IsoRequest early(pipes[KestrelRenderEndpoint].PipeHandle, 8, 16, false, now + 3);
  IsoRequest same(pipes[KestrelCaptureEndpoint].PipeHandle, 8, 800, true, now + 3);
  Completion *a = nullptr, *b = nullptr, *c = nullptr;
  client->Send(late.Urb(), &a);
  client->Send(early.Urb(), &b);
  client->Send(same.Urb(), &c);
  client->Wait(*a);
  std::vector<Completion*> order(client->Order().end() - 3, client->Order().end());
  // Completions follow frame order across the capture and render pipes. The two transfers of the
  // same frame complete in the order they were sent.
  EXPECT_EQ(order, (std::vector<Completion*>{b, c, a}));
  EXPECT_EQ(device->ReceivedAudio(KestrelRenderEndpoint).packets, 8u);
}

TEST_F(Bus, BulkInWaitsForDataAndCancelCompletesItInsideTheCancel) {
  SelectConfiguration();
  std::vector<UCHAR> buffer(512);
  URB first = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  Completion* completion = nullptr;
  EXPECT_EQ(client->Send(&first, &completion), STATUS_PENDING);
  // 20 ms without data leaves the read pending: a bulk IN read waits rather than answering empty.
  AdvanceTimeMs(20);
  EXPECT_FALSE(completion->done);
  std::vector<UCHAR> packet{0x09, 0x90, 0x40, 0x7F};
  // Queued data makes the device call its data listener. The pending read completes when that work
  // runs, with the 4 bytes of the one event packet.
  device->SendMidi(packet);
  RunPending();
  ASSERT_TRUE(completion->done);
  EXPECT_EQ(completion->status, STATUS_SUCCESS);
  EXPECT_EQ(first.UrbBulkOrInterruptTransfer.TransferBufferLength, 4u);

  URB second = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  client->Send(&second, &completion);
  AdvanceTimeMs(2);
  // IoCancelIrp returns TRUE because the read was pending with a cancel routine set.
  EXPECT_TRUE(IoCancelIrp(completion->irp));
  EXPECT_TRUE(completion->done) << "completed from inside the cancel";
  EXPECT_EQ(completion->status, STATUS_CANCELLED);
  EXPECT_EQ(second.UrbHeader.Status, USBD_STATUS_CANCELED);
  EXPECT_EQ(second.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u) << "a cancelled transfer moved nothing";
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
}

TEST_F(Bus, AbortCompletesThePipesTransfersBeforeItself) {
  SelectConfiguration();
  std::vector<UCHAR> buffer(512);
  URB read = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  Completion* pending = nullptr;
  client->Send(&read, &pending);
  AdvanceTimeMs(2);
  URB abort = PipeRequest(URB_FUNCTION_ABORT_PIPE, pipes[KestrelMidiInEndpoint].PipeHandle);
  Completion* aborting = nullptr;
  EXPECT_EQ(client->Send(&abort, &aborting), STATUS_PENDING);
  client->Wait(*aborting);
  std::vector<Completion*> order(client->Order().end() - 2, client->Order().end());
  // The cancelled read completes first, then the abort itself.
  EXPECT_EQ(order, (std::vector<Completion*>{pending, aborting}));
  EXPECT_EQ(pending->status, STATUS_CANCELLED);
  EXPECT_EQ(aborting->status, STATUS_SUCCESS);
}

TEST_F(Bus, ResetPipeClearsAHaltButRefusesWhileTransfersArePending) {
  SelectConfiguration();
  // times defaults to 1, so only the first bulk IN transfer stalls, and that stall halts the
  // endpoint.
  device->AddFault({.kind = RequestKind::BulkIn, .endpoint = KestrelMidiInEndpoint, .action = FaultAction::Stall});
  // The stalled read does not consume this packet; the final read returns it.
  device->SendMidi(std::vector<UCHAR>{0x09, 0x90, 0x40, 0x7F});
  std::vector<UCHAR> buffer(512);
  URB read = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  EXPECT_EQ(client->SendAndWait(&read), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(read.UrbHeader.Status, USBD_STATUS_STALL_PID);

  URB again = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  Completion* blocked = nullptr;
  // Sent on the halted endpoint. While it is outstanding, a reset of the pipe is refused.
  client->Send(&again, &blocked);
  RunPending();
  URB busy = PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, pipes[KestrelMidiInEndpoint].PipeHandle);
  EXPECT_EQ(client->SendAndWait(&busy), STATUS_INVALID_DEVICE_STATE);
  client->Wait(*blocked);
  EXPECT_EQ(blocked->status, STATUS_UNSUCCESSFUL) << "still halted";

  URB reset = PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, pipes[KestrelMidiInEndpoint].PipeHandle);
  // With nothing pending, the reset clears the halt and the next read gets the packet queued
  // before the stall.
  EXPECT_EQ(client->SendAndWait(&reset), STATUS_SUCCESS);
  URB after = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  EXPECT_EQ(client->SendAndWait(&after), STATUS_SUCCESS);
  EXPECT_EQ(after.UrbBulkOrInterruptTransfer.TransferBufferLength, 4u);
}

TEST_F(Bus, UnpluggingFailsPendingAndLaterRequestsAsADeviceGone) {
  SelectConfiguration();
  SelectInterface(KestrelCaptureInterface, 1);
  IsoRequest stream(pipes[KestrelCaptureEndpoint].PipeHandle, 16, 800, true, std::nullopt);
  std::vector<UCHAR> buffer(512);
  URB read = BulkRequest(pipes[KestrelMidiInEndpoint].PipeHandle, true, buffer.data(), 512);
  Completion *iso = nullptr, *bulk = nullptr;
  client->Send(stream.Urb(), &iso);
  client->Send(&read, &bulk);
  // Unplugs with one isochronous and one bulk transfer outstanding.
  controller->Unplug(physical);
  EXPECT_FALSE(controller->IsPlugged(physical));
  RunPending();
  for (Completion* completion : {iso, bulk}) {
    ASSERT_TRUE(completion->done);
    EXPECT_EQ(completion->status, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(completion->irql, DISPATCH_LEVEL);
  }
  EXPECT_EQ(stream.Urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
  EXPECT_EQ(read.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u) << "a transfer the unplug ended moved nothing";
  std::vector<UCHAR> descriptor(18);
  URB later = DescriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, descriptor.data(), 18);
  // A request sent after the unplug fails inside Send.
  EXPECT_EQ(client->Send(&later), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(later.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

// A request whose sender found the port plugged just before another thread unplugged it is queued
// after the unplug took the port's requests; it must still complete as device gone and never reach
// the device. The race is run many times on real threads, the unplug landing at varying points.
TEST_F(Bus, ARequestRacingAnUnplugNeverReachesTheDevice) {
  // Real threads and real time, so the submitter and the unplug truly race.
  StopExecution();
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  constexpr int Rounds = 300;
  constexpr int Requests = 48;
  size_t reached = 0;
  for (int round = 0; round < Rounds; ++round) {
    auto racer = std::make_shared<SimulatedDevice>(MakeDevice(DeviceVariant::Kestrel));
    PDEVICE_OBJECT port = controller->Plug(racer);
    {
      UsbClient racing(*controller, port);
      // Each of the 48 requests has its own buffer, since several can be outstanding at once.
      std::vector<std::vector<UCHAR>> buffers(Requests, std::vector<UCHAR>(18));
      std::vector<URB> urbs(Requests);
      for (int i = 0; i < Requests; ++i) {
        urbs[i] = DescriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buffers[i].data(), 18);
      }
      std::atomic<bool> unplugged{false};
      std::atomic<int> sent{0};
      std::thread submitter([&] {
        // The submitter stops once it sees the flag, but a send may already be past its plug check
        // when the unplug happens.
        for (int i = 0; i < Requests && !unplugged.load(); ++i) {
          racing.Send(&urbs[i]);
          sent.fetch_add(1);
        }
      });
      while (sent.load() < round % 8) std::this_thread::yield();
      controller->Unplug(port);
      // The device's log as Unplug returns. Any entry added later is a request that reached the
      // device after the unplug. The flag is set only after this snapshot.
      const size_t seen = racer->Requests().size();
      unplugged = true;
      submitter.join();
      // Every completion signals the event; wait on the clock, not on a number of signals.
      LARGE_INTEGER wait{.QuadPart = -10 * Clock::TicksPerMillisecond};
      // Generous: a loaded machine can starve the dispatch thread for long.
      const LONGLONG deadline = Clock::Now() + 60 * Clock::TicksPerSecond;
      // Each wait times out after 10 ms, so a missed signal only delays the next count check. The
      // loop ends when every sent request has completed or the deadline passes.
      while (racing.DoneCount() < static_cast<size_t>(sent.load()) && Clock::Now() < deadline) {
        KeWaitForSingleObject(racing.CompletedEvent(), Executive, KernelMode, FALSE, &wait);
      }
      ASSERT_EQ(racing.DoneCount(), static_cast<size_t>(sent.load()));
      reached += racer->Requests().size() - seen;
    }
    // Removed only after the client has been destroyed at the end of the block.
    controller->Remove(port);
  }
  EXPECT_EQ(reached, 0u) << "requests reached a device after it was unplugged";
  // Back to virtual time starting from the current real time, and to pumped execution, as TearDown
  // expects.
  StopExecution();
  Clock::UseVirtualTime(Clock::Now());
  StartExecution(ExecutionMode::Pumped);
}

TEST_F(Bus, ARequestTheDeviceNeverAnswersWaitsForItsCancel) {
  // A control fault with no other field set matches any control request.
  device->AddFault({.kind = RequestKind::Control, .action = FaultAction::NoAnswer});
  std::vector<UCHAR> buffer(18);
  URB urb = DescriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buffer.data(), 18);
  Completion* completion = nullptr;
  client->Send(&urb, &completion);
  AdvanceTimeMs(5000);
  EXPECT_FALSE(completion->done);
  // Cancelling is the only way this request completes.
  IoCancelIrp(completion->irp);
  EXPECT_EQ(completion->status, STATUS_CANCELLED);
}

TEST_F(Bus, AnswersTheBusInterfaceForVersionOneOnly) {
  struct Case {
    USHORT version;
    USHORT size;
    NTSTATUS expected;
  };
  // Only version 1 with the full interface size succeeds. A 16-byte size or version 3 is not
  // supported.
  const Case cases[] = {{1, sizeof(USB_BUS_INTERFACE_USBDI_V1), STATUS_SUCCESS},
                        {1, 16, STATUS_NOT_SUPPORTED},
                        {3, sizeof(USB_BUS_INTERFACE_USBDI_V1), STATUS_NOT_SUPPORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    USB_BUS_INTERFACE_USBDI_V1 bus{};
    PIRP irp = IoAllocateIrp(client->Lower()->StackSize, FALSE);
    // PnP IRPs start with STATUS_NOT_SUPPORTED, which a driver that does not handle the query
    // leaves in place.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = c.size;
    next->Parameters.QueryInterface.Version = c.version;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&bus);
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops further completion, so the test still owns
    // the IRP and frees it after IoCallDriver returns.
    IoSetCompletionRoutine(irp, [](PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr,
                           TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(client->Lower(), irp), c.expected);
    IoFreeIrp(irp);
    if (c.expected != STATUS_SUCCESS) continue;
    // After three frames the bus time still matches the controller's current frame.
    AdvanceTimeMs(3);
    ULONG frame = 0;
    EXPECT_EQ(bus.QueryBusTime(bus.BusContext, &frame), STATUS_SUCCESS);
    EXPECT_EQ(frame, controller->CurrentFrame());
    EXPECT_TRUE(bus.IsDeviceHighSpeed(bus.BusContext));
    // The successful query took one reference on the interface, released next.
    EXPECT_EQ(controller->BusInterfaceReferences(physical), 1);
    bus.InterfaceDereference(bus.BusContext);
  }
}

TEST_F(Bus, AnswersTheTopologyAddressAndCyclesThePort) {
  USB_TOPOLOGY_ADDRESS address{};
  EXPECT_EQ(client->SendControl(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &address), STATUS_SUCCESS);
  EXPECT_EQ(address.RootHubPortNumber, 1);
  EXPECT_EQ(address.PciDeviceNumber, 0x14u);
  SelectConfiguration();
  Completion* cycle = nullptr;
  // Cycling the port completes later, not inside the send.
  EXPECT_EQ(client->SendControl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr, &cycle), STATUS_PENDING);
  client->Wait(*cycle);
  EXPECT_EQ(cycle->status, STATUS_SUCCESS);
  EXPECT_EQ(controller->PortCycleCount(physical), 1u);
  EXPECT_EQ(device->Configuration(), 0) << "the device came back unconfigured";
}

TEST_F(Bus, EveryRequestCompletesOnceWhenDataCancelsAndCompletionsRace) {
  SelectConfiguration();
  USBD_PIPE_HANDLE pipe = pipes[KestrelMidiInEndpoint].PipeHandle;
  StopExecution();
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  // 90 reads. Each third read gets one MIDI packet queued right after it is sent, and the read
  // after it is cancelled at once. Finally every read is cancelled, including those already
  // completed, which must change nothing.
  constexpr int Reads = 90;
  std::vector<std::vector<UCHAR>> buffers(Reads, std::vector<UCHAR>(512));
  std::vector<URB> urbs(Reads);
  std::vector<Completion*> completions(Reads);
  int sent = 0;
  for (int i = 0; i < Reads; ++i) {
    urbs[i] = BulkRequest(pipe, true, buffers[i].data(), 512);
    client->Send(&urbs[i], &completions[i]);
    if (i % 3 == 0) {
      device->SendMidi(std::vector<UCHAR>{0x09, 0x90, static_cast<UCHAR>(i), 0x7F});
      sent++;
    }
    if (i % 3 == 1) IoCancelIrp(completions[i]->irp);
  }
  for (Completion* completion : completions) IoCancelIrp(completion->irp);
  LARGE_INTEGER timeout{.QuadPart = -100 * Clock::TicksPerMillisecond};
  // Waits up to 50 × 100 ms for the 90 reads plus the configuration selection, which the client
  // also counted.
  for (int i = 0; i < 50 && client->DoneCount() < static_cast<size_t>(Reads) + 1; ++i) {
    KeWaitForSingleObject(client->CompletedEvent(), Executive, KernelMode, FALSE, &timeout);
  }
  // Execution stops before the checks so no completion changes the results while they are read.
  StopExecution();
  ASSERT_EQ(client->DoneCount(), static_cast<size_t>(Reads) + 1) << "the selection and every read";
  ULONG received = 0;
  for (int i = 0; i < Reads; ++i) {
    SCOPED_TRACE(i);
    NTSTATUS status = completions[i]->status;
    // Each read ended once, either with data or cancelled.
    EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << std::hex << status;
    if (status != STATUS_SUCCESS) continue;
    ULONG length = urbs[i].UrbBulkOrInterruptTransfer.TransferBufferLength;
    EXPECT_EQ(length % 4, 0u);
    EXPECT_GT(length, 0u);
    received += length;
  }
  // Successful reads carry at most the 4 bytes queued for each sent packet, so no data was
  // delivered twice.
  EXPECT_LE(received, 4u * sent);
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  Clock::UseVirtualTime(Clock::Now());
  StartExecution(ExecutionMode::Pumped);
}

TEST_F(Bus, ThreadedCompletionsRunOnTheDispatchThread) {
  StopExecution();
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  std::vector<UCHAR> buffer(18);
  URB urb = DescriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buffer.data(), 18);
  Completion* completion = nullptr;
  client->Send(&urb, &completion);
  LARGE_INTEGER timeout{.QuadPart = -5 * Clock::TicksPerSecond};
  // The event is signalled by the completion on the dispatch thread, which recorded DISPATCH_LEVEL
  // there.
  EXPECT_EQ(KeWaitForSingleObject(client->CompletedEvent(), Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  StopExecution();
  EXPECT_TRUE(completion->done);
  EXPECT_EQ(completion->irql, DISPATCH_LEVEL);
  Clock::UseVirtualTime(Clock::Now());
  StartExecution(ExecutionMode::Pumped);
}

}  // namespace

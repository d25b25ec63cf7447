/*
 * Drives the USB layer's class and vendor control requests against a simulated device and checks
 * what reaches the wire. Each test plugs a device variant through the fixture and runs
 * UsbDevice::Initialize. It then clears the device's request log, so only the requests of the call
 * under test are counted. ControlRequests narrows that log to control transfers, and the
 * assertions compare their setup packets and data with what the call should send, along with the
 * rates UsbDevice reports afterwards. Faults added to the simulated device make chosen requests
 * fail or go unanswered, which exercises the refusal and timeout paths.
 */
#include "Device/Streaming/Usb/ClassControlRequests.h"

#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"

#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;

// Standard bmRequestType values: 0x21 is host to device, class request, interface recipient; 0xA1
// is the same in the device-to-host direction.
constexpr UCHAR ClassInterfaceOut = 0x21;
constexpr UCHAR ClassInterfaceIn = 0xA1;
// A class request to an entity carries the entity ID in the high byte of wIndex and the interface
// in the low byte; for example, entity 5 on interface 0 gives 0x0500.
constexpr USHORT KestrelClockSourceIndex = KestrelClockSourceId << 8 | KestrelAudioControlInterface;
constexpr USHORT KestrelSelectorIndex = KestrelClockSelectorId << 8 | KestrelAudioControlInterface;

// Little-endian bytes of a 32-bit value, the layout of the four-byte sampling-frequency control:
// 96000 (0x00017700) gives {0x00, 0x77, 0x01, 0x00}.
std::vector<UCHAR> Le32(ULONG value) {
  return {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16),
          static_cast<UCHAR>(value >> 24)};
}

class ClassControlRequestsTest : public UsbDeviceTest {
 protected:
  // Plugs `variant`, initializes the USB layer with `setup` and the audio control interface, then
  // empties the request log so that bring-up traffic never counts toward a test's expectations.
  void BringUp(DeviceVariant variant, const StreamingSetup& setup, UCHAR audioControl) {
    Plug(MakeDevice(variant));
    ASSERT_EQ(usb->Initialize(0, setup, audioControl, false), STATUS_SUCCESS);
    device->ClearRequests();
  }
  void BringUpKestrel() { BringUp(DeviceVariant::Kestrel, KestrelSetup, KestrelAudioControlInterface); }

  // Keeps only the control transfers of the log, in the order they were sent.
  std::vector<RequestRecord> ControlRequests() {
    std::vector<RequestRecord> control;
    for (const RequestRecord& record : device->Requests()) {
      if (record.kind == RequestKind::Control) control.push_back(record);
    }
    return control;
  }
};

TEST_F(ClassControlRequestsTest, SampleRateGoesToTheClockSourceAsFourBytesAndSetsBothRates) {
  BringUpKestrel();
  // Exactly one SET_CUR goes to the clock source, and the nominal and measured rates both take the
  // new value once the device accepts it.
  ASSERT_EQ(usb->SetSampleRate(96000, false), STATUS_SUCCESS);
  std::vector<RequestRecord> sent = ControlRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].setup.bmRequestType, ClassInterfaceOut);
  EXPECT_EQ(sent[0].setup.bRequest, AudioRequestCur);
  EXPECT_EQ(sent[0].setup.wValue, ClockSourceFrequencyControl);
  EXPECT_EQ(sent[0].setup.wIndex, KestrelClockSourceIndex);
  EXPECT_EQ(sent[0].data, Le32(96000));
  EXPECT_EQ(device->SampleRate(), 96000u);
  EXPECT_EQ(usb->NominalRate(), 96000u);
  EXPECT_EQ(usb->MeasuredRate(), 96000u);
}

TEST_F(ClassControlRequestsTest, TheCurrentRateWithoutForceSendsNothingAndForceSendsItAgain) {
  BringUpKestrel();
  ASSERT_EQ(usb->SetSampleRate(44100, false), STATUS_SUCCESS);
  device->ClearRequests();
  // Without force, the same rate is recognized and nothing reaches the device; with force, it is
  // sent again exactly once.
  EXPECT_EQ(usb->SetSampleRate(44100, false), STATUS_SUCCESS);
  EXPECT_TRUE(ControlRequests().empty());
  EXPECT_EQ(usb->SetSampleRate(44100, true), STATUS_SUCCESS);
  EXPECT_EQ(CountRequests(AudioRequestCur, ClockSourceFrequencyControl), 1u);
}

TEST_F(ClassControlRequestsTest, ARefusedRateLeavesTheNominalRateAsItWas) {
  BringUpKestrel();
  ASSERT_EQ(usb->SetSampleRate(48000, false), STATUS_SUCCESS);
  // Only the frequency SET_CUR fails, so the refusal comes from the device, and both rates must
  // keep the 48000 set before.
  device->AddFault({.kind = RequestKind::Control, .request = AudioRequestCur, .value = ClockSourceFrequencyControl});
  EXPECT_FALSE(NT_SUCCESS(usb->SetSampleRate(88200, false)));
  EXPECT_EQ(usb->NominalRate(), 48000u);
  EXPECT_EQ(usb->MeasuredRate(), 48000u);
}

struct ClockVariant {
  DeviceVariant variant;
  StreamingSetup setup;
  UCHAR audioControl;
};

void PrintTo(const ClockVariant& c, std::ostream* out) { *out << VariantName(c.variant); }

// Parameterized over device variants; PrintTo makes gtest print a parameter by its variant name
// instead of its raw bytes.
class ClockVariantTest : public ClassControlRequestsTest, public ::testing::WithParamInterface<ClockVariant> {};

// Devices without a programmable class 2 clock source get no sampling-frequency request, yet the
// driver's rates follow the requested one.
TEST_P(ClockVariantTest, WithoutAProgrammableClockSourceTheRateIsTakenWithoutARequest) {
  // FixedClock is brought up like the Kestrel; FullSpeedClass1 is brought up with streaming
  // interfaces 1 and 2 and audio control interface 0.
  BringUp(GetParam().variant, GetParam().setup, GetParam().audioControl);
  EXPECT_EQ(usb->SetClockRate(44100), STATUS_SUCCESS);
  EXPECT_EQ(usb->SetSampleRate(44100, true), STATUS_SUCCESS);
  EXPECT_EQ(CountRequests(AudioRequestCur, ClockSourceFrequencyControl), 0u);
  EXPECT_EQ(usb->NominalRate(), 44100u);
  EXPECT_EQ(usb->MeasuredRate(), 44100u);
}

// The name generator gives each instance its variant's name.
INSTANTIATE_TEST_SUITE_P(Variants, ClockVariantTest,
                         ::testing::Values(ClockVariant{DeviceVariant::FixedClock, KestrelSetup,
                                                        KestrelAudioControlInterface},
                                           ClockVariant{DeviceVariant::FullSpeedClass1, SetupFor({{1, 1}, {2, 1}}), 0}),
                         [](const auto& info) { return std::string(VariantName(info.param.variant)); });

TEST_F(ClassControlRequestsTest, TheClockInputGoesToTheSelectorAndWithoutOneNothingIsSent) {
  BringUpKestrel();
  // The input number goes as a single data byte in a SET_CUR to the selector entity, and the
  // simulated selector then reports that input.
  ASSERT_EQ(usb->SelectClockInput(1), STATUS_SUCCESS);
  std::vector<RequestRecord> sent = ControlRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].setup.bmRequestType, ClassInterfaceOut);
  EXPECT_EQ(sent[0].setup.wValue, ClockSelectorControl);
  EXPECT_EQ(sent[0].setup.wIndex, KestrelSelectorIndex);
  EXPECT_EQ(sent[0].data, std::vector<UCHAR>{1});
  EXPECT_EQ(device->SelectorInput(KestrelClockSelectorId), 1);
}

TEST_F(ClassControlRequestsTest, WithoutASelectorChoosingTheClockInputIsASuccessfulNoOp) {
  BringUp(DeviceVariant::NoClockSelector, KestrelSetup, KestrelAudioControlInterface);
  // Success is returned although no request is sent, so callers need not check for a selector
  // first.
  EXPECT_EQ(usb->SelectClockInput(1), STATUS_SUCCESS);
  EXPECT_TRUE(ControlRequests().empty());
}

TEST_F(ClassControlRequestsTest, RateRangesComeBackAsTheDeviceSentThem) {
  BringUpKestrel();
  // The device answers RANGE with wNumSubRanges (2 bytes) and one 12-byte subrange per rate: a
  // 4-byte minimum, maximum and resolution. Six subranges make 2 + 72 = 74 bytes, and the first
  // two bytes read back 6. The request's wLength is the caller's whole 256-byte buffer.
  UCHAR reply[256] = {};
  ULONG length = sizeof(reply);
  ASSERT_EQ(usb->GetRateRanges(reply, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 2u + 6 * 12);
  EXPECT_EQ(reply[0] | reply[1] << 8, 6);
  std::vector<RequestRecord> sent = ControlRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].setup.bmRequestType, ClassInterfaceIn);
  EXPECT_EQ(sent[0].setup.bRequest, AudioRequestRange);
  EXPECT_EQ(sent[0].setup.wIndex, KestrelClockSourceIndex);
  EXPECT_EQ(sent[0].setup.wLength, sizeof(reply));
}

TEST_F(ClassControlRequestsTest, RateRangesWithoutAClockSourceAreRefused) {
  // A class 1 device has no clock source entity, so the call fails before any request is sent.
  BringUp(DeviceVariant::FullSpeedClass1, SetupFor({{1, 1}, {2, 1}}), 0);
  UCHAR reply[256];
  ULONG length = sizeof(reply);
  EXPECT_EQ(usb->GetRateRanges(reply, &length), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(ControlRequests().empty());
}

TEST_F(ClassControlRequestsTest, ClockValidityAndRateAreReadWithGetCur) {
  BringUpKestrel();
  // The rate is set first, so that GET_CUR on the frequency control has a known value to return.
  usb->SetSampleRate(176400, false);
  UCHAR valid = 0;
  EXPECT_EQ(usb->ClassInterfaceRequest(ClockSourceValidControl, KestrelClockSourceIndex, &valid, 1, false),
            STATUS_SUCCESS);
  EXPECT_EQ(valid, 1);
  ULONG rate = 0;
  EXPECT_EQ(usb->ClassInterfaceRequest(ClockSourceFrequencyControl, KestrelClockSourceIndex, &rate, 4, false),
            STATUS_SUCCESS);
  EXPECT_EQ(rate, 176400u);
  // With a fault on the validity control, the same GET_CUR must report failure.
  device->AddFault({.kind = RequestKind::Control, .value = ClockSourceValidControl});
  EXPECT_FALSE(NT_SUCCESS(usb->ClassInterfaceRequest(ClockSourceValidControl, KestrelClockSourceIndex, &valid, 1,
                                                     false)));
}

TEST_F(ClassControlRequestsTest, AHandedThroughRequestCarriesTheRecordsFieldsAndDirection) {
  BringUpKestrel();
  usb->SetSampleRate(88200, false);
  device->ClearRequests();
  // The record's fields go out as given. ClassRequestRead gives the IN direction and
  // ClassRequestWrite the OUT direction, as the recorded bmRequestType values show. The record
  // asks for 4 bytes of a 128-byte buffer, so wLength is 4 and not the buffer size.
  SetupRecord read{AudioRequestCur, 0, ClockSourceFrequencyControl, KestrelClockSourceIndex, 0, 4};
  UCHAR data[128] = {};
  ASSERT_EQ(usb->SetupRequest(ClassRequestRead, &read, data, sizeof(data)), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(data, data + 4), Le32(88200));

  SetupRecord write{AudioRequestCur, 0, ClockSelectorControl, KestrelSelectorIndex, 0, 1};
  data[0] = 1;
  ASSERT_EQ(usb->SetupRequest(ClassRequestWrite, &write, data, sizeof(data)), STATUS_SUCCESS);
  std::vector<RequestRecord> sent = ControlRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].setup.bmRequestType, ClassInterfaceIn);
  EXPECT_EQ(sent[0].setup.wLength, 4);
  EXPECT_EQ(sent[1].setup.bmRequestType, ClassInterfaceOut);
  EXPECT_EQ(sent[1].setup.wIndex, KestrelSelectorIndex);
  EXPECT_EQ(sent[1].data, std::vector<UCHAR>{1});
}

// A client names the length: it may never move data past the buffer it handed in.
TEST_F(ClassControlRequestsTest, AHandedThroughRequestIsRefusedWhenItsLengthPassesTheBuffer) {
  BringUpKestrel();
  UCHAR data[128] = {};
  SetupRecord fits{AudioRequestCur, 0, ClockSourceFrequencyControl, KestrelClockSourceIndex, 0, 128};
  SetupRecord past{AudioRequestCur, 0, ClockSourceFrequencyControl, KestrelClockSourceIndex, 0, 129};
  SetupRecord huge{AudioRequestCur, 0, ClockSourceFrequencyControl, KestrelClockSourceIndex, 0, 0xFFFFFFFF};
  struct Case {
    const char* name;
    const SetupRecord* record;
    PVOID buffer;
    NTSTATUS expected;
    size_t sent;
  };
  // Each case starts on an empty log, so a refused call must also send nothing. A length of 128
  // fills the 128-byte buffer exactly; 129 and 0xFFFFFFFF both pass it and must be refused alike.
  const Case cases[] = {
      {"no record", nullptr, data, STATUS_INVALID_PARAMETER, 0},
      {"no buffer", &fits, nullptr, STATUS_INVALID_PARAMETER, 0},
      {"one byte past", &past, data, STATUS_INVALID_PARAMETER, 0},
      {"the largest length", &huge, data, STATUS_INVALID_PARAMETER, 0},
      {"the whole buffer", &fits, data, STATUS_SUCCESS, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->ClearRequests();
    EXPECT_EQ(usb->SetupRequest(ClassRequestRead, c.record, c.buffer, sizeof(data)), c.expected);
    EXPECT_EQ(ControlRequests().size(), c.sent);
  }
}

TEST_F(ClassControlRequestsTest, AnInterfaceCommandWithBit15SetGoesToInterfaceFour) {
  BringUpKestrel();
  struct Case {
    USHORT index;
    bool command;
    USHORT sentIndex;
    UCHAR sentRequest;
  };
  // With the command flag, each index shown, whether bit 15 is set or not, goes to interface 4 as
  // VendorInterfaceCommand. Without the flag, the index and a request of 0 go out unchanged. In
  // every case the value 0x1234 and a zero wLength pass through.
  const Case cases[] = {
      {0x8001, true, 4, VendorInterfaceCommand},
      {0xFFFF, true, 4, VendorInterfaceCommand},
      {0x0004, true, 4, VendorInterfaceCommand},
      {0x0001, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    device->ClearRequests();
    usb->InterfaceCommand(0x1234, c.index, c.command);
    std::vector<RequestRecord> sent = ControlRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup.bmRequestType, ClassInterfaceOut);
    EXPECT_EQ(sent[0].setup.bRequest, c.sentRequest);
    EXPECT_EQ(sent[0].setup.wValue, 0x1234);
    EXPECT_EQ(sent[0].setup.wIndex, c.sentIndex);
    EXPECT_EQ(sent[0].setup.wLength, 0);
  }
  // Only the three cases with the command flag reach the simulated device's vendor command
  // counter.
  EXPECT_EQ(device->VendorCommandCount(), 3u);
}

TEST_F(ClassControlRequestsTest, PortsAreCycledThreeTimesOnlyAfterASuccessfulCommandWithTheCycleFlag) {
  BringUpKestrel();
  struct Case {
    const char* name;
    bool cycle;
    bool fail;
    ULONG cycles;
    bool succeeds;
  };
  const Case cases[] = {
      {"cycle flag clear", false, false, 0, true},
      {"failing command", true, true, 0, false},
      {"cycle after success", true, false, 3, true},
  };
  // The cycle count is read again after each case, so each expectation covers that case alone:
  // three cycles after a successful command with the flag, and none when the flag is clear or the
  // command fails.
  ULONG before = controller->PortCycleCount(physical);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail) device->AddFault({.kind = RequestKind::Control, .request = VendorInterfaceCommand});
    NTSTATUS status = usb->CommandAndCycle(c.cycle, 0, KestrelMidiInterface, true);
    EXPECT_EQ(NT_SUCCESS(status), c.succeeds);
    EXPECT_EQ(controller->PortCycleCount(physical) - before, c.cycles);
    before = controller->PortCycleCount(physical);
  }
}

TEST_F(ClassControlRequestsTest, ARequestTheDeviceNeverAnswersTimesOutAfterFiveSeconds) {
  BringUpKestrel();
  // The RANGE request is left unanswered. The simulated clock shows that the call gives up after
  // exactly 5000 milliseconds with STATUS_IO_TIMEOUT.
  device->AddFault({.kind = RequestKind::Control, .request = AudioRequestRange, .action = FaultAction::NoAnswer});
  UCHAR reply[256];
  ULONG length = sizeof(reply);
  LONGLONG start = Clock::Now();
  EXPECT_EQ(usb->GetRateRanges(reply, &length), STATUS_IO_TIMEOUT);
  EXPECT_EQ(Clock::Now() - start, 5000 * Clock::TicksPerMillisecond);
}

}  // namespace

/*
 * Drives a simulated USB audio device through its control, isochronous and bulk entry points and
 * checks what it answers. Most tests use a fixture that holds the Kestrel variant. Its helpers
 * send standard and audio class control requests, with the data stage in a byte vector whose size
 * becomes wLength. Class and interface requests only succeed after SET_CONFIGURATION, so tests
 * call Configure first and select alternate setting 1 before streaming. The static helpers
 * SamplesBy and FeedbackBytes are checked on their own and then against what the feedback endpoint
 * sends, while fault rules, loopback and test signals are set on the device before the traffic
 * they affect.
 */
#include "Platform/Usb/Simulation/SimulatedDevice.h"

#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Simulation/DeviceLayout.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace Platform::Usb;

// bmRequestType values for class requests addressed to an interface: 0x21 goes host to device,
// 0xA1 device to host.
constexpr UCHAR ClassInterfaceOut = 0x21;
constexpr UCHAR ClassInterfaceIn = 0xA1;
// Audio class requests carry the entity ID in the high byte of wIndex and the interface number in
// the low byte.
constexpr USHORT ClockSourceIndex = KestrelClockSourceId << 8 | KestrelAudioControlInterface;
constexpr USHORT SelectorIndex = KestrelClockSelectorId << 8 | KestrelAudioControlInterface;

struct KestrelDevice : ::testing::Test {
  // Builds the setup packet with wLength taken from the vector's size, so the caller's buffer
  // length is the length asked for; IN data comes back in the same vector.
  DeviceAnswer Control(UCHAR type, UCHAR request, USHORT value, USHORT index, std::vector<UCHAR>& data) {
    return device.Control({type, request, value, index, static_cast<USHORT>(data.size())}, data, 0);
  }
  // Sends a zero-length data stage, for requests that carry no data.
  DeviceAnswer Control(UCHAR type, UCHAR request, USHORT value, USHORT index) {
    std::vector<UCHAR> none;
    return Control(type, request, value, index, none);
  }
  // ASSERT inside a void helper only returns from the helper, so a failed configure does not stop
  // the calling test by itself.
  void Configure() {
    ASSERT_EQ(Control(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0).status, USBD_STATUS_SUCCESS);
  }
  void SelectAlternate(UCHAR interfaceNumber, UCHAR alternate) {
    ASSERT_EQ(Control(0x01, USB_REQUEST_SET_INTERFACE, alternate, interfaceNumber).status, USBD_STATUS_SUCCESS);
  }
  // Writes the rate as four little-endian bytes to the sampling frequency control (control
  // selector 1 in the high byte of wValue) and returns only the status.
  ULONG SetRate(ULONG rate) {
    std::vector<UCHAR> data{UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), UCHAR(rate >> 24)};
    return Control(ClassInterfaceOut, Audio::RequestCur, 0x0100, ClockSourceIndex, data).status;
  }

  // Each test gets a fresh device, so configuration, faults and recorded traffic never carry over
  // between tests.
  SimulatedDevice device{MakeDevice(DeviceVariant::Kestrel)};
};

TEST_F(KestrelDevice, AnswersDescriptorsAsStoredUpToTheLengthAsked) {
  const DeviceDefinition& definition = device.Definition();
  struct Case {
    USHORT value;
    size_t asked;
    std::vector<UCHAR> expected;
  };
  // wValue holds the descriptor type in its high byte (1 device, 2 configuration, 3 string) and
  // the index in its low byte; 0x0409 is the US English language ID. An answer is never longer
  // than asked nor longer than stored, so asking 4096 returns the whole configuration.
  const Case cases[] = {
      {0x0100, 18, definition.device},
      {0x0100, 8, {definition.device.begin(), definition.device.begin() + 8}},
      {0x0200, 9, {definition.configurations[0].begin(), definition.configurations[0].begin() + 9}},
      {0x0200, 4096, definition.configurations[0]},
      {0x0300, 255, definition.strings[0]},
      {0x0302, 255, definition.strings[2]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " " << std::dec << c.asked);
    std::vector<UCHAR> data(c.asked);
    DeviceAnswer answer = Control(0x80, USB_REQUEST_GET_DESCRIPTOR, c.value, 0x0409, data);
    EXPECT_EQ(answer.status, USBD_STATUS_SUCCESS);
    // Trims the buffer to the answered length, so the comparison checks both length and content.
    data.resize(answer.length);
    EXPECT_EQ(data, c.expected);
  }
  // Configuration index 1 and string index 0x40 do not exist, and both must stall rather than
  // answer.
  std::vector<UCHAR> data(64);
  EXPECT_EQ(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0201, 0, data).status, USBD_STATUS_STALL_PID)
      << "one configuration only";
  EXPECT_EQ(Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0340, 0x0409, data).status, USBD_STATUS_STALL_PID);
}

TEST_F(KestrelDevice, ProductStringsReadAsText) {
  std::vector<UCHAR> data(255);
  DeviceAnswer answer = Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0302, 0x0409, data);
  std::u16string text;
  // A string descriptor is bLength and bDescriptorType followed by UTF-16LE code units, so
  // decoding starts at byte 2 and reads byte pairs; the i + 1 bound drops an odd trailing byte.
  for (size_t i = 2; i + 1 < answer.length; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  EXPECT_EQ(text, u"Kestrel");
}

TEST_F(KestrelDevice, RefusesInterfaceRequestsUntilConfigured) {
  // Before configuration both a class request and SET_INTERFACE stall; after it, an alternate
  // setting the interface lacks (3) and any configuration value other than 1 still stall.
  EXPECT_EQ(SetRate(96000), USBD_STATUS_STALL_PID);
  EXPECT_EQ(Control(0x01, USB_REQUEST_SET_INTERFACE, 1, KestrelCaptureInterface).status, USBD_STATUS_STALL_PID);
  Configure();
  EXPECT_EQ(device.Configuration(), 1);
  EXPECT_EQ(SetRate(96000), USBD_STATUS_SUCCESS);
  SelectAlternate(KestrelCaptureInterface, 1);
  EXPECT_EQ(device.AlternateSetting(KestrelCaptureInterface), 1);
  EXPECT_EQ(Control(0x01, USB_REQUEST_SET_INTERFACE, 3, KestrelCaptureInterface).status, USBD_STATUS_STALL_PID);
  EXPECT_EQ(Control(0x00, USB_REQUEST_SET_CONFIGURATION, 2, 0).status, USBD_STATUS_STALL_PID);
}

TEST_F(KestrelDevice, ClockSourceTakesOnlyRatesOfItsRange) {
  Configure();
  struct Case {
    ULONG rate;
    USBD_STATUS status;
  };
  // 32000 lies below the range and 96001 is not one of its rates; 88200, the last rate accepted,
  // is the one the device keeps.
  const Case cases[] = {{44100, USBD_STATUS_SUCCESS}, {192000, USBD_STATUS_SUCCESS}, {32000, USBD_STATUS_STALL_PID},
                        {96001, USBD_STATUS_STALL_PID}, {88200, USBD_STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(SetRate(c.rate), c.status);
  }
  EXPECT_EQ(device.SampleRate(), 88200u);
  // 88200 is 0x00015888, so reading it back gives 88 58 01 00 in little-endian order.
  std::vector<UCHAR> current(4);
  Control(ClassInterfaceIn, Audio::RequestCur, 0x0100, ClockSourceIndex, current);
  EXPECT_EQ(current, (std::vector<UCHAR>{0x88, 0x58, 0x01, 0x00}));
}

TEST_F(KestrelDevice, RangeListsTheSixRatesAndIsCutToTheLengthAsked) {
  Configure();
  std::vector<UCHAR> block(256);
  // A RANGE answer is a two-byte subrange count followed by subranges of three four-byte values
  // (minimum, maximum, resolution), so six rates take 2 + 6 * 12 = 74 bytes.
  DeviceAnswer answer = Control(ClassInterfaceIn, Audio::RequestRange, 0x0100, ClockSourceIndex, block);
  ASSERT_EQ(answer.length, 2u + 6 * 12);
  EXPECT_EQ(block[0] | block[1] << 8, 6);
  auto dword = [&](size_t at) { return ULONG(block[at] | block[at + 1] << 8 | block[at + 2] << 16 | block[at + 3] << 24); };
  EXPECT_EQ(dword(2), 44100u);
  // Offset 2 + 5 * 12 + 4 is the maximum of the sixth subrange; the two-byte buffer below receives
  // only the count.
  EXPECT_EQ(dword(2 + 5 * 12 + 4), 192000u);
  std::vector<UCHAR> head(2);
  EXPECT_EQ(Control(ClassInterfaceIn, Audio::RequestRange, 0x0100, ClockSourceIndex, head).length, 2u);
}

TEST_F(KestrelDevice, ClockValidityAndSelectorAnswerAndChange) {
  Configure();
  std::vector<UCHAR> byte(1);
  // Control selector 2 reads clock validity as one byte, and SetClockValid changes it without any
  // host request; on the selector, control selector 1 reads its current input, numbered from 1.
  Control(ClassInterfaceIn, Audio::RequestCur, 0x0200, ClockSourceIndex, byte);
  EXPECT_EQ(byte[0], 1);
  device.SetClockValid(false);
  Control(ClassInterfaceIn, Audio::RequestCur, 0x0200, ClockSourceIndex, byte);
  EXPECT_EQ(byte[0], 0);
  Control(ClassInterfaceIn, Audio::RequestCur, 0x0100, SelectorIndex, byte);
  EXPECT_EQ(byte[0], 1);
  // Input 2 does not exist on a one-input selector, so writing it stalls; writing 1 succeeds and
  // is stored.
  std::vector<UCHAR> pin{2};
  EXPECT_EQ(Control(ClassInterfaceOut, Audio::RequestCur, 0x0100, SelectorIndex, pin).status, USBD_STATUS_STALL_PID)
      << "the selector has one input";
  pin[0] = 1;
  EXPECT_EQ(Control(ClassInterfaceOut, Audio::RequestCur, 0x0100, SelectorIndex, pin).status, USBD_STATUS_SUCCESS);
  EXPECT_EQ(device.SelectorInput(KestrelClockSelectorId), 1);
}

TEST_F(KestrelDevice, CountsVendorCommandsAndStallsUnknownRequests) {
  Configure();
  // Only the successful vendor command is counted: an unknown bRequest and an interface number the
  // device lacks both stall without counting.
  EXPECT_EQ(Control(ClassInterfaceOut, Audio::RequestVendorCommand, 0x0001, 4).status, USBD_STATUS_SUCCESS);
  EXPECT_EQ(Control(ClassInterfaceOut, 0x00, 0x0001, 4).status, USBD_STATUS_STALL_PID);
  EXPECT_EQ(Control(ClassInterfaceOut, Audio::RequestVendorCommand, 0x0001, 9).status, USBD_STATUS_STALL_PID)
      << "no interface 9";
  EXPECT_EQ(device.VendorCommandCount(), 1u);
}

TEST_F(KestrelDevice, AFixedClockRefusesRateChanges) {
  // Calls the local device directly because the fixture helpers talk to the fixture's device. The
  // bytes 80 BB 00 00 are 48000, so even the rate the clock already runs at is refused, and the
  // rate stays 48000.
  SimulatedDevice fixed(MakeDevice(DeviceVariant::FixedClock));
  fixed.Control({0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0}, {}, 0);
  std::vector<UCHAR> data{0x80, 0xBB, 0, 0};
  EXPECT_EQ(fixed.Control({ClassInterfaceOut, Audio::RequestCur, 0x0100, ClockSourceIndex, 4}, data, 0).status,
            USBD_STATUS_STALL_PID);
  EXPECT_EQ(fixed.SampleRate(), 48000u);
}

// SamplesBy gives the cumulative sample count after n intervals (1 ms frames at full speed, 125 µs
// microframes at high speed), and per-interval counts are differences of it. The cases fit floor(n
// * rate * (1 + drift / 1e6) / intervals per second). At 44100 full speed the totals run 44, 88,
// ..., 396, 441, so the tenth frame carries 45. At high speed, 5.5125 per microframe gives totals
// 5, 11, 16, 22, ..., 44. With -500 ppm at 48000 the first frame holds floor(47.976) = 47 and a
// second holds 47976.
TEST(DeviceClock, SampleCountsFollowTheFractionalPattern) {
  struct Case {
    ULONG rate;
    UsbSpeed speed;
    LONG drift;
    ULONG intervals;
    std::vector<ULONG> expectedFirst;
    ULONGLONG expectedTotal;
  };
  const Case cases[] = {
      {44100, UsbSpeed::Full, 0, 10, {44, 44, 44, 44, 44, 44, 44, 44, 44, 45}, 441},
      {48000, UsbSpeed::Full, 0, 4, {48, 48, 48, 48}, 192},
      {44100, UsbSpeed::High, 0, 8, {5, 6, 5, 6, 5, 6, 5, 6}, 44},
      {48000, UsbSpeed::High, 0, 8, {6, 6, 6, 6, 6, 6, 6, 6}, 48},
      {48000, UsbSpeed::Full, 1000, 1000, {48, 48}, 48048},  // 1000 ppm fast: 48 more per second
      {48000, UsbSpeed::Full, -500, 1000, {47, 48}, 47976},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.speed == UsbSpeed::High ? " high " : " full ") << c.drift);
    std::vector<ULONG> counts;
    for (ULONG i = 0; i < c.expectedFirst.size(); ++i) {
      counts.push_back(static_cast<ULONG>(SimulatedDevice::SamplesBy(i + 1, c.rate, c.drift, c.speed) -
                                          SimulatedDevice::SamplesBy(i, c.rate, c.drift, c.speed)));
    }
    EXPECT_EQ(counts, c.expectedFirst);
    EXPECT_EQ(SimulatedDevice::SamplesBy(c.intervals, c.rate, c.drift, c.speed), c.expectedTotal);
  }
}

TEST(DeviceClock, FeedbackIsInTheFormatOfTheSpeed) {
  struct Case {
    ULONG rate;
    LONG drift;
    UsbSpeed speed;
    std::vector<UCHAR> expected;
  };
  const Case cases[] = {
      {48000, 0, UsbSpeed::High, {0x00, 0x00, 0x06, 0x00}},  // 6.0 samples per microframe, 16.16
      {44100, 0, UsbSpeed::High, {0x33, 0x83, 0x05, 0x00}},  // 5.5125
      {48000, 0, UsbSpeed::Full, {0x00, 0x00, 0x0C}},        // 48.0 per frame, 10.14
      {44100, 0, UsbSpeed::Full, {0x66, 0x06, 0x0B}},        // 44.1
      {48000, 1000, UsbSpeed::Full, {0x12, 0x03, 0x0C}},     // 48.048
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.drift);
    EXPECT_EQ(SimulatedDevice::FeedbackBytes(c.rate, c.drift, c.speed), c.expected);
  }
}

// The render interface is streaming at 48000 before its feedback endpoint is read. The expected
// packets come from FeedbackBytes with drift in ppm: Jitter alternates +2000 and -2000 on
// successive reads, OutOfBounds reports +200000, and WrongFormat sends the three-byte full speed
// form on a high speed device.
TEST_F(KestrelDevice, FeedbackCanJitterLeaveItsBoundsOrComeInTheWrongFormat) {
  Configure();
  SelectAlternate(KestrelRenderInterface, 1);
  ASSERT_EQ(SetRate(48000), USBD_STATUS_SUCCESS);
  struct Case {
    FeedbackMode mode;
    std::vector<std::vector<UCHAR>> expected;  // two reads in a row
  };
  const std::vector<UCHAR> fast = SimulatedDevice::FeedbackBytes(48000, 2000, UsbSpeed::High);
  const std::vector<UCHAR> slow = SimulatedDevice::FeedbackBytes(48000, -2000, UsbSpeed::High);
  const std::vector<UCHAR> high = SimulatedDevice::FeedbackBytes(48000, 200'000, UsbSpeed::High);
  const std::vector<UCHAR> full = SimulatedDevice::FeedbackBytes(48000, 0, UsbSpeed::Full);
  const std::vector<UCHAR> clock = SimulatedDevice::FeedbackBytes(48000, 0, UsbSpeed::High);
  const Case cases[] = {
      {FeedbackMode::Clock, {clock, clock}},
      {FeedbackMode::Jitter, {fast, slow}},
      {FeedbackMode::OutOfBounds, {high, high}},
      {FeedbackMode::WrongFormat, {full, full}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    device.SetFeedbackMode(c.mode);
    for (const std::vector<UCHAR>& expected : c.expected) {
      // An eight-byte buffer fits either form, and the answer length shows which form came back.
      std::vector<UCHAR> packet(8);
      DeviceAnswer answer = device.IsochronousIn(KestrelFeedbackEndpoint, 0, packet);
      ASSERT_EQ(answer.status, USBD_STATUS_SUCCESS);
      packet.resize(answer.length);
      EXPECT_EQ(packet, expected);
    }
  }
}

// The data endpoints of the streaming shapes: packets per frame from bInterval, and each packet
// as large as the samples of its period at 192 kHz (plus one), spread over transactions above 1024.
TEST(StreamingShapes, DataEndpointsFollowTheirInterval) {
  struct Case {
    UCHAR interval;
    USHORT expectedCaptureMaxPacket;  // 2 channels of 4 bytes
  };
  // At 192 kHz a microframe holds 24 samples, and bInterval n spans 2^(n-1) microframes, so the
  // largest packet is 24 * 2^(n-1) + 1 samples of 8 bytes: 200, 392, 776. For interval 4 that is
  // 1544, above 1024, so it is sent as two transactions of 772, marked by 1 in bits 11 and 12 of
  // wMaxPacketSize.
  const Case cases[] = {{1, 200}, {2, 392}, {3, 776}, {4, 772 | 1 << 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.interval));
    StreamingShape shape;
    shape.dataInterval = c.interval;
    shape.captureChannels = 2;
    shape.renderChannels = 2;
    SimulatedDevice device{MakeStreamingDevice(shape)};
    ConfigurationLayout layout = ReadConfigurationLayout(device.Definition().configurations[0]);
    ASSERT_EQ(device.Control({0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
    ASSERT_EQ(device.Control({0x01, USB_REQUEST_SET_INTERFACE, 1, KestrelCaptureInterface, 0}, {}, 0).status,
              USBD_STATUS_SUCCESS);
    // Sizes the buffer to the bytes one interval can carry across all its transactions.
    std::vector<UCHAR> packet(EndpointBytesPerInterval(c.expectedCaptureMaxPacket));
    DeviceAnswer answer = device.IsochronousIn(KestrelCaptureEndpoint, 0, packet);
    EXPECT_EQ(answer.status, USBD_STATUS_SUCCESS);
    // At 48 kHz each microframe of the interval carries 6 samples of 8 bytes, which is 48 bytes
    // per microframe.
    EXPECT_EQ(answer.length, 8u * 48 * EndpointIntervalUnits(c.interval) / 8) << "48 kHz: 6 samples a microframe";
    const AlternateLayout* alternate = layout.Find(KestrelCaptureInterface, 1);
    ASSERT_NE(alternate, nullptr);
    ASSERT_EQ(alternate->endpoints.size(), 1u);
    EXPECT_EQ(alternate->endpoints[0].interval, c.interval);
    EXPECT_EQ(alternate->endpoints[0].maxPacketSize, c.expectedCaptureMaxPacket);
  }
}

TEST(StreamingShapes, CaptureCanBeSplitOverTwoInterfaces) {
  StreamingShape shape;
  shape.splitCapture = true;
  shape.captureChannels = 4;
  SimulatedDevice device{MakeStreamingDevice(shape)};
  ASSERT_EQ(device.Control({0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
  // With capture split, each of the two capture interfaces streams four channels on its own
  // endpoint and is selected on its own.
  for (auto [number, endpoint] : {std::pair{KestrelCaptureInterface, KestrelCaptureEndpoint},
                                  std::pair{KestrelSecondCaptureInterface, KestrelSecondCaptureEndpoint}}) {
    SCOPED_TRACE(int(number));
    ASSERT_EQ(device.Control({0x01, USB_REQUEST_SET_INTERFACE, 1, number, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
    std::vector<UCHAR> packet(400);
    DeviceAnswer answer = device.IsochronousIn(endpoint, 0, packet);
    EXPECT_EQ(answer.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(answer.length, 6u * 4 * 4) << "4 channels of 4 bytes, 6 samples a microframe";
  }
}

TEST_F(KestrelDevice, CaptureCarriesTheRampAtTheClockRate) {
  Configure();
  SelectAlternate(KestrelCaptureInterface, 1);
  device.SetSignal(TestSignal::Ramp);
  std::vector<UCHAR> packet(800);
  ULONG frameIndex = 0;
  // The ramp counts from the first packet read, not from the microframe number, so frameIndex
  // starts at 0 at microframe 100 and runs on across packets.
  for (ULONGLONG microframe = 100; microframe < 108; ++microframe) {
    DeviceAnswer answer = device.IsochronousIn(KestrelCaptureEndpoint, microframe, packet);
    ASSERT_EQ(answer.status, USBD_STATUS_SUCCESS);
    ASSERT_EQ(answer.length, 6u * 8 * 4) << "48 kHz: 6 frames of 8 channels of 4 bytes";
    for (ULONG f = 0; f < 6; ++f, ++frameIndex) {
      for (ULONG c = 0; c < 8; ++c) {
        const UCHAR* s = &packet[(f * 8 + c) * 4];
        // Samples are 32-bit little-endian words with the 24-bit value in the upper three bytes,
        // so shifting right by 8 recovers it; each value is frame * 16 + channel.
        ULONG value = (s[0] | s[1] << 8 | s[2] << 16 | ULONG(s[3]) << 24) >> 8;
        ASSERT_EQ(value, frameIndex * 16 + c) << "frame " << frameIndex << " channel " << c;
      }
    }
  }
}

TEST_F(KestrelDevice, LoopbackPlaysOutputOnTheInputs) {
  Configure();
  SelectAlternate(KestrelCaptureInterface, 1);
  SelectAlternate(KestrelRenderInterface, 1);
  device.SetLoopback(true);
  // Six frames of the four render channels at 4 bytes each, which is one microframe at 48 kHz.
  std::vector<UCHAR> out(6 * 4 * 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UCHAR>(i + 1);
  EXPECT_EQ(device.IsochronousOut(KestrelRenderEndpoint, 10, out).length, out.size());
  std::vector<UCHAR> in(800);
  // The output starts playing two frames after its first packet.
  DeviceAnswer answer = device.IsochronousIn(KestrelCaptureEndpoint, 10 + 2 * 8, in);
  ASSERT_EQ(answer.length, 6u * 8 * 4);
  for (ULONG f = 0; f < 6; ++f) {
    for (ULONG c = 0; c < 8; ++c) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " channel " << c);
      for (ULONG b = 0; b < 4; ++b) {
        // The four output channels land on capture inputs 0 to 3, and inputs 4 to 7 stay silent.
        UCHAR expected = c < 4 ? out[(f * 4 + c) * 4 + b] : 0;
        EXPECT_EQ(in[(f * 8 + c) * 4 + b], expected);
      }
    }
  }
  // The record describes what the render endpoint took in: one packet, six frames, and the bytes
  // exactly as sent.
  OutStreamRecord record = device.ReceivedAudio(KestrelRenderEndpoint);
  EXPECT_EQ(record.packets, 1u);
  EXPECT_EQ(record.frames, 6u);
  EXPECT_EQ(record.data, out);
}

// Each direction over two interfaces of 4 channels, every interface at alternate setting 1 (4-byte samples).
struct FourChannelPipesDevice : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(device.Control({0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
    for (UCHAR number : {KestrelRenderInterface, KestrelCaptureInterface, KestrelSecondCaptureInterface,
                         KestrelSecondRenderInterface}) {
      ASSERT_EQ(device.Control({0x01, USB_REQUEST_SET_INTERFACE, 1, number, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
    }
  }
  // Indexes frames of four 4-byte channels, the layout every interface of this variant carries.
  static ULONG Sample(const std::vector<UCHAR>& packet, ULONG frame, ULONG channel) {
    const UCHAR* s = &packet[(frame * 4 + channel) * 4];
    return s[0] | s[1] << 8 | s[2] << 16 | ULONG(s[3]) << 24;
  }

  SimulatedDevice device{MakeDevice(DeviceVariant::FourChannelPipes)};
};

// The ramp numbers channels across the device: the second capture interface carries inputs 5 to 8.
TEST_F(FourChannelPipesDevice, TheRampRunsOnAcrossCaptureInterfaces) {
  device.SetSignal(TestSignal::Ramp);
  for (auto [endpoint, firstChannel] :
       {std::pair{KestrelCaptureEndpoint, 0u}, std::pair{KestrelSecondCaptureEndpoint, 4u}}) {
    SCOPED_TRACE(int(endpoint));
    std::vector<UCHAR> packet(400);
    ASSERT_EQ(device.IsochronousIn(endpoint, 100, packet).length, 6u * 4 * 4);
    for (ULONG f = 0; f < 6; ++f) {
      // On the second interface, channel c holds frame * 16 + 4 + c, continuing the channel
      // numbers of the first interface.
      for (ULONG c = 0; c < 4; ++c) EXPECT_EQ(Sample(packet, f, c) >> 8, f * 16 + firstChannel + c) << f << " " << c;
    }
  }
}

// Output c comes back on input c: what the second render interface plays returns on the second
// capture interface, not on the first, whichever input the host reads first.
TEST_F(FourChannelPipesDevice, LoopbackKeepsEachOutputOnTheInputOfItsNumber) {
  device.SetLoopback(true);
  const std::pair<UCHAR, UCHAR> loops[] = {{KestrelRenderEndpoint, KestrelCaptureEndpoint},
                                           {KestrelSecondRenderEndpoint, KestrelSecondCaptureEndpoint}};
  std::vector<std::vector<UCHAR>> sent;
  for (size_t pipe = 0; pipe < std::size(loops); ++pipe) {
    std::vector<UCHAR>& out = sent.emplace_back(6 * 4 * 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UCHAR>(pipe * 100 + i + 1);
    EXPECT_EQ(device.IsochronousOut(loops[pipe].first, 10, out).length, out.size());
  }
  // Reads in reverse order, second capture interface first, so the mapping is shown not to depend
  // on which input the host reads first.
  for (size_t pipe = std::size(loops); pipe-- > 0;) {
    SCOPED_TRACE(pipe);
    std::vector<UCHAR> in(400);
    // Reads OutputStartFrames frames of 8 microframes after the packets sent at microframe 10.
    const DeviceAnswer answer = device.IsochronousIn(loops[pipe].second, 10 + OutputStartFrames * 8, in);
    ASSERT_EQ(answer.length, 6u * 4 * 4);
    in.resize(answer.length);
    EXPECT_EQ(in, sent[pipe]);
  }
}

TEST_F(KestrelDevice, LoopbackCarriesTheConverterDelayOfTheRunningRate) {
  Configure();
  SelectAlternate(KestrelCaptureInterface, 1);
  SelectAlternate(KestrelRenderInterface, 1);
  // Delays are given per rate in frames; the expected data assumes the device runs at 48000 here,
  // so the 2-frame entry applies and the 44100 entry does not.
  device.SetConverterDelays({{44100, 5}, {48000, 2}});
  device.SetLoopback(true);
  std::vector<UCHAR> out(6 * 4 * 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UCHAR>(i + 1);
  EXPECT_EQ(device.IsochronousOut(KestrelRenderEndpoint, 10, out).length, out.size());
  std::vector<UCHAR> in(800);
  ASSERT_EQ(device.IsochronousIn(KestrelCaptureEndpoint, 10 + 2 * 8, in).length, 6u * 8 * 4);
  for (ULONG f = 0; f < 6; ++f) {
    for (ULONG c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " channel " << c);
      for (ULONG b = 0; b < 4; ++b) {
        // The first two frames come back silent, and frame f carries output frame f - 2.
        const UCHAR expected = f < 2 ? 0 : out[((f - 2) * 4 + c) * 4 + b];
        EXPECT_EQ(in[(f * 8 + c) * 4 + b], expected);
      }
    }
  }
}

// The output plays at the device's clock (6 frames a microframe at 48 kHz) from a FIFO of 8 ms:
// a host sending too few frames runs it dry, one sending too many fills it past its room.
TEST_F(KestrelDevice, TheOutputFifoUnderrunsAndOverrunsWhenTheHostsRateDiffers) {
  Configure();
  SelectAlternate(KestrelRenderInterface, 1);
  struct Case {
    const char* name;
    ULONG framesPerMicroframe;
    bool underruns;
    bool overruns;
  };
  const Case cases[] = {
      {"the device's rate", 6, false, false},
      {"too slow", 5, true, false},
      {"too fast", 7, false, true},
  };
  // The microframe keeps rising across cases because the FIFO state belongs to the device and
  // carries on from case to case.
  ULONGLONG microframe = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the counters only; the gap left at the end of each case is what ends the stream.
    device.ResetReceivedAudio();
    // Each case sends 800 microframes (100 ms) of constant frames. Against 6 frames played per
    // microframe, sending 5 empties the 8 ms FIFO and sending 7 overfills it.
    std::vector<UCHAR> out(c.framesPerMicroframe * 4 * 4, 0x10);
    const ULONGLONG end = microframe + 800;
    for (; microframe < end; ++microframe) device.IsochronousOut(KestrelRenderEndpoint, microframe, out);
    const OutStreamRecord record = device.ReceivedAudio(KestrelRenderEndpoint);
    EXPECT_EQ(record.underrunFrames != 0, c.underruns) << record.underrunFrames << " frames played as silence";
    EXPECT_EQ(record.overrunFrames != 0, c.overruns) << record.overrunFrames << " frames dropped";
    // A pause ends the stream, so the next case starts its own.
    microframe += 100 * 8;
  }
}

TEST_F(KestrelDevice, FaultRulesSkipThenApplyTheirCount) {
  Configure();
  // skip lets one matching request through, then the rule stalls two (times); the fourth SetRate
  // succeeds because the rule is spent.
  device.AddFault({.kind = RequestKind::Control, .request = Audio::RequestCur, .action = FaultAction::Stall, .skip = 1, .times = 2});
  std::vector<USBD_STATUS> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(SetRate(48000));
  EXPECT_EQ(statuses, (std::vector<USBD_STATUS>{USBD_STATUS_SUCCESS, USBD_STATUS_STALL_PID, USBD_STATUS_STALL_PID,
                                               USBD_STATUS_SUCCESS}));
  // A NoAnswer rule leaves the request pending, and it is logged with USBD_STATUS_PENDING.
  device.AddFault({.kind = RequestKind::Control, .action = FaultAction::NoAnswer, .times = 0});
  EXPECT_TRUE(Control(0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0).pending);
  std::vector<RequestRecord> log = device.Requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().status, USBD_STATUS_PENDING);
  // log[0] is the SET_CONFIGURATION sent by Configure, so log[1] is the first SetRate, logged
  // together with its data stage 80 BB 00 00 (48000).
  EXPECT_EQ(log[1].setup.bRequest, Audio::RequestCur);
  EXPECT_EQ(log[1].data, (std::vector<UCHAR>{0x80, 0xBB, 0x00, 0x00}));
}

TEST_F(KestrelDevice, AReplaceRuleAnswersItsBytesCutToTheLengthAsked) {
  Configure();
  const std::vector<UCHAR> claimed = {0x09, 0x00, 0x44, 0xAC, 0x00};
  // Replace answers the given bytes instead of the device's own, cut to wLength like any IN
  // answer; with times 2, the third read gets the real six-subrange block.
  device.AddFault({.kind = RequestKind::Control, .requestType = ClassInterfaceIn, .request = Audio::RequestRange,
                   .action = FaultAction::Replace, .answer = claimed, .times = 2});
  struct Case {
    size_t asked;
    std::vector<UCHAR> answered;
  };
  const Case cases[] = {{256, claimed}, {3, {0x09, 0x00, 0x44}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<UCHAR> block(c.asked);
    DeviceAnswer answer = Control(ClassInterfaceIn, Audio::RequestRange, 0x0100, ClockSourceIndex, block);
    EXPECT_EQ(answer.status, USBD_STATUS_SUCCESS);
    block.resize(answer.length);
    EXPECT_EQ(block, c.answered);
  }
  std::vector<UCHAR> own(256);
  EXPECT_EQ(Control(ClassInterfaceIn, Audio::RequestRange, 0x0100, ClockSourceIndex, own).length, 2u + 6 * 12)
      << "the rule is spent";
  // An OUT request has no data to return, so a Replace rule on it stalls the request.
  device.AddFault({.kind = RequestKind::Control, .action = FaultAction::Replace, .answer = claimed});
  EXPECT_EQ(SetRate(48000), USBD_STATUS_STALL_PID) << "an OUT request has nothing to answer";
}

TEST_F(KestrelDevice, PacketFaultsDropShortenAndReplaceCapture) {
  Configure();
  SelectAlternate(KestrelCaptureInterface, 1);
  const std::vector<UCHAR> replaced = {0x01, 0x02, 0x03};
  // Three rules on one endpoint: the test expects each to take one packet in the order added. The
  // first is dropped (transaction error, no data), the second shortened to 32 bytes and the third
  // replaced; the fourth comes whole, 6 frames of 8 channels of 4 bytes, 192.
  device.AddFault({.kind = RequestKind::IsochronousIn, .endpoint = KestrelCaptureEndpoint, .action = FaultAction::Drop});
  device.AddFault({.kind = RequestKind::IsochronousIn, .endpoint = KestrelCaptureEndpoint, .action = FaultAction::Shorten,
                   .bytes = 32});
  device.AddFault({.kind = RequestKind::IsochronousIn, .endpoint = KestrelCaptureEndpoint, .action = FaultAction::Replace,
                   .answer = replaced});
  std::vector<UCHAR> packet(800);
  DeviceAnswer first = device.IsochronousIn(KestrelCaptureEndpoint, 0, packet);
  DeviceAnswer second = device.IsochronousIn(KestrelCaptureEndpoint, 1, packet);
  DeviceAnswer third = device.IsochronousIn(KestrelCaptureEndpoint, 2, packet);
  // Checked before the fourth read overwrites the shared buffer.
  EXPECT_EQ(third.length, replaced.size());
  EXPECT_TRUE(std::equal(replaced.begin(), replaced.end(), packet.begin()));
  DeviceAnswer fourth = device.IsochronousIn(KestrelCaptureEndpoint, 3, packet);
  EXPECT_EQ(first.status, USBD_STATUS_XACT_ERROR);
  EXPECT_EQ(first.length, 0u);
  EXPECT_EQ(second.length, 32u);
  EXPECT_EQ(fourth.length, 192u);
}

TEST_F(KestrelDevice, MidiMovesBothWaysAndLoopsBack) {
  Configure();
  std::vector<UCHAR> buffer(512);
  // With nothing queued, a bulk IN read stays pending instead of returning zero bytes.
  EXPECT_TRUE(device.BulkIn(KestrelMidiInEndpoint, buffer).pending) << "nothing to send yet";
  int notified = 0;
  device.SetDataListener([&] { notified++; });
  // A USB-MIDI event packet: a code index byte followed by three MIDI bytes.
  std::vector<UCHAR> noteOn{0x09, 0x90, 0x3C, 0x40};
  // SendMidi queues the event for the MIDI IN endpoint and calls the data listener once.
  device.SendMidi(noteOn);
  EXPECT_EQ(notified, 1);
  DeviceAnswer answer = device.BulkIn(KestrelMidiInEndpoint, buffer);
  ASSERT_EQ(answer.length, 4u);
  EXPECT_TRUE(std::equal(noteOn.begin(), noteOn.end(), buffer.begin()));

  // With MIDI loopback, what the host writes to MIDI OUT is recorded and also queued for MIDI IN,
  // which notifies the listener again.
  device.SetMidiLoopback(true);
  std::vector<UCHAR> noteOff{0x08, 0x80, 0x3C, 0x00};
  EXPECT_EQ(device.BulkOut(KestrelMidiOutEndpoint, noteOff).length, 4u);
  EXPECT_EQ(device.ReceivedMidi(), noteOff);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(device.BulkIn(KestrelMidiInEndpoint, buffer).length, 4u);

  // Holding the OUT endpoint leaves writes to it pending.
  device.HoldBulkOut(KestrelMidiOutEndpoint, true);
  EXPECT_TRUE(device.BulkOut(KestrelMidiOutEndpoint, noteOff).pending);
  // The stall halts the endpoint, which keeps stalling until CLEAR_FEATURE with feature 0
  // (endpoint halt) reaches it with recipient endpoint (0x02); afterwards the queue is empty
  // again, so the read pends.
  device.AddFault({.kind = RequestKind::BulkIn, .endpoint = KestrelMidiInEndpoint, .action = FaultAction::Stall});
  EXPECT_EQ(device.BulkIn(KestrelMidiInEndpoint, buffer).status, USBD_STATUS_STALL_PID);
  EXPECT_EQ(device.BulkIn(KestrelMidiInEndpoint, buffer).status, USBD_STATUS_STALL_PID) << "the endpoint stays halted";
  EXPECT_EQ(Control(0x02, USB_REQUEST_CLEAR_FEATURE, 0, KestrelMidiInEndpoint).status, USBD_STATUS_SUCCESS);
  EXPECT_TRUE(device.BulkIn(KestrelMidiInEndpoint, buffer).pending);
}

TEST(DeviceRobustness, MalformedDevicesAnswerWithoutReadingPastTheirDescriptors) {
  // Every variant, malformed ones included, gets descriptor requests for indices 0 to 7,
  // SET_INTERFACE on interfaces 0 to 5 and isochronous traffic on three endpoints. Only
  // configuring is asserted; the other calls may stall and their answers go unchecked.
  for (DeviceVariant variant : AllVariants()) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    SimulatedDevice device(MakeDevice(variant));
    std::vector<UCHAR> data(4096);
    for (USHORT index = 0; index < 8; ++index) {
      device.Control({0x80, USB_REQUEST_GET_DESCRIPTOR, static_cast<USHORT>(0x0200 | index), 0, 4096}, data, 0);
      device.Control({0x80, USB_REQUEST_GET_DESCRIPTOR, static_cast<USHORT>(0x0300 | index), 0x0409, 255}, data, 0);
    }
    EXPECT_EQ(device.Control({0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0}, {}, 0).status, USBD_STATUS_SUCCESS);
    for (UCHAR interfaceNumber = 0; interfaceNumber < 6; ++interfaceNumber) {
      device.Control({0x01, USB_REQUEST_SET_INTERFACE, 1, interfaceNumber, 0}, {}, 0);
    }
    for (UCHAR endpoint : {UCHAR(0x01), UCHAR(0x81), UCHAR(0x82)}) {
      device.IsochronousIn(endpoint, 5, data);
      // The OUT calls send only the first 64 bytes of the buffer.
      device.IsochronousOut(endpoint, 5, std::span<const UCHAR>(data.data(), 64));
    }
  }
}

}  // namespace

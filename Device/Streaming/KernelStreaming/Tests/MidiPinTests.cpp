/*
 * Exercises the MIDI capture and render pins of the Kestrel's MIDI filter, with the driver running
 * on a simulated USB device. The fixture starts the driver, opens the MIDI filter by its user-mode
 * path, and opens pins through helpers that record each handle so TearDown closes whatever a test
 * left open. Capture tests feed packets in through the client registry or the simulated device,
 * then check the frames a pending read gets back. Render tests write frames and compare the
 * USB-MIDI bytes the device received. AdvanceTimeMs and RunPending drive timers, DPCs and work
 * items; the threaded fixture instead runs them on real threads against real time.
 */
#include "Device/Streaming/KernelStreaming/MidiCapturePin.h"
#include "Device/Streaming/KernelStreaming/MidiRenderPin.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsStreaming.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Kernel;
using Platform::Ks::StreamFrames;
using Bytes = std::vector<UCHAR>;

// The pins of the Kestrel's MIDI filter (kind 2).
constexpr ULONG RenderMidiPinId = 0;
constexpr ULONG RenderDirectMusicPinId = 1;
constexpr ULONG CapturePinId = 4;

// USB-MIDI packets on cable 0 as the device receives them.
Bytes Packets(std::initializer_list<std::array<UCHAR, 4>> packets) {
  Bytes bytes;
  // Each packet is a code byte followed by three MIDI bytes, appended in order. So {{0x09, 0x90,
  // 0x3C, 0x64}} yields exactly those four bytes, the flat layout that ReceivedMidi is compared
  // against.
  for (const auto& packet : packets) bytes.insert(bytes.end(), packet.begin(), packet.end());
  return bytes;
}

// A SysEx of `length` bytes (F0, data, F7) and its USB-MIDI packets: three bytes per packet with
// code 4, the last one to three with code 5, 6 or 7.
Bytes SysEx(ULONG length) {
  Bytes bytes(length);
  bytes.front() = 0xF0;
  // Body bytes are i % 0x7F, so each stays in 0..0x7E and never has the high bit set. The SysEx
  // therefore holds no status byte between F0 and F7; in a 3000-byte SysEx, index 127 wraps back
  // to 0.
  for (ULONG i = 1; i + 1 < length; ++i) bytes[i] = static_cast<UCHAR>(i % 0x7F);
  bytes.back() = 0xF7;
  return bytes;
}
Bytes SysExPackets(const Bytes& sysEx) {
  Bytes packets;
  for (size_t at = 0; at < sysEx.size(); at += 3) {
    // Worked example for a 9-byte SysEx: at 0, left is 9, giving code 4 with F0 01 02; at 3, left
    // is 6, giving code 4 with 03 04 05; at 6, left is 3, so take is 3 and the code is 4+3=7 with
    // 06 07 F7. A 10-byte SysEx ends instead with code 5 carrying F7 and two zeros.
    const size_t left = sysEx.size() - at;
    const size_t take = left > 3 ? 3 : left;
    const UCHAR code = left > 3 ? 0x4 : static_cast<UCHAR>(0x4 + take);
    packets.push_back(code);
    // Packet slots past the end of the SysEx are filled with 0, so every packet is four bytes
    // long.
    for (size_t i = 0; i < 3; ++i) packets.push_back(i < take ? sysEx[at + i] : 0);
  }
  return packets;
}

// A MIDI-format frame: one KSMUSICFORMAT header and its bytes.
void PutMidiEvent(StreamFrames& frames, ULONG index, ULONG deltaMs, const Bytes& bytes) {
  // The header is a millisecond delta and a byte count, 8 bytes in all, and the message bytes
  // follow directly. A 3-byte note gives DataUsed 8+3=11. Nothing checks that the frame is large
  // enough, so callers size their frames.
  const KSMUSICFORMAT header{deltaMs, static_cast<ULONG>(bytes.size())};
  std::memcpy(frames.Data(index), &header, sizeof(header));
  std::memcpy(frames.Data(index) + sizeof(header), bytes.data(), bytes.size());
  frames.Header(index).DataUsed = static_cast<ULONG>(sizeof(header) + bytes.size());
}

// DirectMusic events one after the other in one frame, each padded to a multiple of 8.
struct DirectMusicEvent {
  // Copied into the event header's delta field; the expected send order in the DirectMusic render
  // test follows these values.
  LONGLONG Delta;
  Bytes Data;
  ULONG Size;  // the event size claimed; the data's size when 0
};
void PutDirectMusicEvents(StreamFrames& frames, ULONG index, const std::vector<DirectMusicEvent>& events) {
  ULONG at = 0;
  for (const auto& event : events) {
    // The header claims `size`, but only event.Data is copied and the step to the next event uses
    // the real data length. A claim can therefore differ from what the frame holds.
    const ULONG size = event.Size != 0 ? event.Size : static_cast<ULONG>(event.Data.size());
    const DMUS_EVENTHEADER header{size, 0, event.Delta, 0};
    std::memcpy(frames.Data(index) + at, &header, sizeof(header));
    std::memcpy(frames.Data(index) + at + sizeof(header), event.Data.data(), event.Data.size());
    // Each event advances by header plus data, rounded up to 8: a 3-byte note takes (20+3+7)/8*8 =
    // 24, and a 6-byte SysEx takes 32. The 24-bytes-per-event frame sizes used below rely on this.
    at += (sizeof(header) + static_cast<ULONG>(event.Data.size()) + 7) / 8 * 8;
  }
  // DataUsed includes the padding after the last event.
  frames.Header(index).DataUsed = at;
}

class MidiPinTest : public Testing::KernelTest {
 protected:
  // The registry store is reset before the driver starts, so the driver reads no values left
  // behind by an earlier test. A failed start or open ends the test here.
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    filter = CreateFileW(MidiFilterPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  }

  // Pins are closed before the filter, and RunPending lets the work queued by those closes run
  // before the driver stops.
  void TearDown() override {
    for (HANDLE pin : pins) CloseHandle(pin);
    if (filter != INVALID_HANDLE_VALUE) CloseHandle(filter);
    RunPending();
    driver.Stop();
    KernelTest::TearDown();
  }

  // The user-mode path of the device's one MIDI filter.
  std::u16string MidiFilterPath() const {
    std::u16string path;
    // The device is held while its child factories are walked, so the list cannot change during
    // the walk. Only factories that MidiFilterFactory recognises count; if several match, the last
    // one's path is kept, and if none match, the path stays empty.
    KsAcquireDevice(driver.device);
    for (PVOID child = KsGetFirstChild(driver.device); child != nullptr; child = KsGetNextSibling(child)) {
      auto* factory = static_cast<PKSFILTERFACTORY>(child);
      if (MidiFilterFactory::FromKsFactory(factory) == nullptr) continue;
      path = Platform::Ks::UserPathOf(factory);
    }
    KsReleaseDevice(driver.device);
    return path;
  }

  // A pin of `pinId` in the format `subFormat`; INVALID_HANDLE_VALUE with `*error` when refused.
  HANDLE OpenPin(ULONG pinId, const GUID& subFormat, DWORD* error = nullptr) {
    // FormatSize is the plain KSDATAFORMAT size with flags, sample size and reserved all zero. The
    // major format is always music; only the subformat varies.
    const KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, subFormat,
                              KSDATAFORMAT_SPECIFIER_NONE};
    HANDLE pin = INVALID_HANDLE_VALUE;
    const DWORD result = Platform::Ks::CreatePin(filter, pinId, &format, &pin);
    // `*error` is written on success too, so callers can compare it with ERROR_SUCCESS.
    if (error != nullptr) *error = result;
    if (result != ERROR_SUCCESS) return INVALID_HANDLE_VALUE;
    // Only handles that opened are recorded, which keeps TearDown from closing
    // INVALID_HANDLE_VALUE.
    pins.push_back(pin);
    return pin;
  }

  HANDLE OpenRunning(ULONG pinId, const GUID& subFormat) {
    // Goes straight from creation to RUN. Failures are recorded as non-fatal, so the test carries
    // on with whatever handle came back.
    HANDLE pin = OpenPin(pinId, subFormat);
    EXPECT_NE(pin, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  void Close(HANDLE pin) {
    // The handle leaves `pins` before it is closed, so TearDown does not close it a second time.
    std::erase(pins, pin);
    CloseHandle(pin);
  }

  static MidiCapturePin& Capture(HANDLE pin) {
    // Reads the KS pin's Context as the pin object, so the handle must belong to a capture pin;
    // Render has the same rule for render pins.
    return *static_cast<MidiCapturePin*>(Platform::Ks::PinOfHandle(pin)->Context);
  }
  static MidiRenderPin& Render(HANDLE pin) {
    return *static_cast<MidiRenderPin*>(Platform::Ks::PinOfHandle(pin)->Context);
  }
  FilterBase& Filter() const { return *static_cast<FilterBase*>(Platform::Ks::FilterOfHandle(filter)->Context); }
  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(driver.device->Context); }
  MidiClientRegistry& Registry() const { return *Context().DeviceModel()->MidiClients(); }
  Platform::Usb::SimulatedDevice& Device() const { return *driver.simulated; }

  // One received packet on capture port 0, stamped `time`, as the USB-MIDI input hands it over.
  LONG Deliver(LONGLONG time, std::array<UCHAR, 4> packet) {
    // The current configuration ID is read each time and passed with the packet. Port 0 is the
    // third argument, and the return value is the registry's own result, which tests expect to be
    // 0.
    MidiConfigurationBlock configuration{};
    Registry().GetMidiConfiguration(&configuration);
    return Registry().DeliverPacket(configuration.ConfigurationID, time, 0, packet.data());
  }

  // Bytes of a frame the pin filled.
  static Bytes Filled(StreamFrames& frames, ULONG index) {
    // Copies only the first DataUsed bytes, so the bytes a pin left untouched after them are not
    // compared.
    return Bytes(frames.Data(index), frames.Data(index) + frames.Header(index).DataUsed);
  }

  // The OVERLAPPED Internal field holds the request's NTSTATUS and keeps STATUS_PENDING until KS
  // completes it.
  static bool Pending(const OVERLAPPED& overlapped) { return overlapped.Internal == STATUS_PENDING; }

  // Starts a stream request that the pin holds; false when it did not pend.
  static bool Submit(bool read, HANDLE pin, StreamFrames& frames, OVERLAPPED* overlapped) {
    const BOOL done = read ? Platform::Ks::ReadStream(pin, frames, overlapped) : Platform::Ks::WriteStream(pin, frames, overlapped);
    // A request that completed at once returns false here, as does a failed one. Several tests
    // ignore the result and check Pending afterwards instead.
    return done == FALSE && GetLastError() == ERROR_IO_PENDING;
  }

  // Frames and request records live until the pins are closed, since KS writes into them when
  // it completes a request.
  StreamFrames& NewFrames(ULONG count, ULONG frameSize) { return frames_.emplace_back(count, frameSize); }
  OVERLAPPED& NewOverlapped() { return overlapped_.emplace_back(); }

  DriverOnKestrel driver;
  HANDLE filter = INVALID_HANDLE_VALUE;
  std::vector<HANDLE> pins;

 private:
  std::deque<StreamFrames> frames_;
  std::deque<OVERLAPPED> overlapped_;
};

// ---- create, close, state ----

TEST_F(MidiPinTest, PinsTakeTheFactorysPortsAndAreListedByTheirFilter) {
  // Capture uses the MIDI subformat and render the DirectMusic pin id. Both pins must report port
  // 0, their own format and an open-pin count of 2, and only the capture pin is listed among the
  // filter's capture pins.
  HANDLE capture = OpenPin(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE render = OpenPin(RenderDirectMusicPinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  ASSERT_NE(capture, INVALID_HANDLE_VALUE);
  ASSERT_NE(render, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Capture(capture).PortIndex(), 0);
  EXPECT_EQ(Capture(capture).Format(), MidiStreamFormat::Midi);
  EXPECT_EQ(Render(render).PortIndex(), 0);
  EXPECT_EQ(Render(render).Format(), MidiStreamFormat::DirectMusic);
  EXPECT_EQ(Filter().OpenPinCount(), 2);
  PKSPIN capturePin = Platform::Ks::PinOfHandle(capture);
  EXPECT_TRUE(Filter().HasCapturePin(capturePin));
  EXPECT_FALSE(Filter().HasCapturePin(Platform::Ks::PinOfHandle(render)));
  // The callback treats its context as a FilterBase and answers whether that filter holds the
  // given pin. The query is true while the capture pin is open and false once both pins are
  // closed.
  auto listed = [](PVOID context, ULONG_PTR pin) {
    return static_cast<FilterBase*>(context)->HasCapturePin(reinterpret_cast<PKSPIN>(pin));
  };
  EXPECT_TRUE(Context().IsAnyMidiFilterActive(listed, reinterpret_cast<ULONG_PTR>(capturePin)));
  Close(capture);
  Close(render);
  EXPECT_EQ(Filter().OpenPinCount(), 0);
  EXPECT_FALSE(Context().IsAnyMidiFilterActive(listed, reinterpret_cast<ULONG_PTR>(capturePin)));
}

TEST_F(MidiPinTest, ReadLimitsFollowTheFormatAndTheSystemVersion) {
  struct Case {
    MidiStreamFormat format;
    ULONG version;
    ULONG limit;
    ULONG events;
  };
  // For MIDI the limit depends on the version: 4 at the lower value and 256 at the higher, with 8
  // events per pass. DirectMusic gives 44 and one event per pass at both versions.
  const Case cases[] = {{MidiStreamFormat::Midi, 0x05010000, 4, 8},
                        {MidiStreamFormat::Midi, 0x06000000, 256, 8},
                        {MidiStreamFormat::DirectMusic, 0x05010000, 44, 1},
                        {MidiStreamFormat::DirectMusic, 0x0A000000, 44, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " on " + std::to_string(c.version));
    EXPECT_EQ(MidiCapturePin::ReadLimit(c.format, c.version), c.limit);
    EXPECT_EQ(MidiCapturePin::EventsPerPass(c.format), c.events);
  }
  HANDLE midi = OpenPin(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE directMusic = OpenPin(CapturePinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  // Compares against the static rule for the host's own version, so the check holds whatever
  // version the context reports. Two capture pins open on the same pin id here, one per format.
  const auto version = static_cast<ULONG>(Context().GetNtddiVersion());
  EXPECT_EQ(Capture(midi).ReadLimit(), MidiCapturePin::ReadLimit(MidiStreamFormat::Midi, version));
  EXPECT_EQ(Capture(directMusic).ReadLimit(), 44u);
  EXPECT_EQ(Capture(directMusic).EventsPerPass(), 1u);
}

TEST_F(MidiPinTest, ForeignFormatsAreRefused) {
  // Each of the three subformats is refused on the render and the capture pin. The error code is
  // checked only for the render pin; the open-pin count afterwards confirms that no refused pin
  // was left open.
  for (const GUID& subFormat : {KSDATAFORMAT_SUBTYPE_MIDI_BUS, KSDATAFORMAT_SUBTYPE_PCM, GUID{}}) {
    DWORD error = ERROR_SUCCESS;
    EXPECT_EQ(OpenPin(RenderMidiPinId, subFormat, &error), INVALID_HANDLE_VALUE);
    EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(OpenPin(CapturePinId, subFormat, &error), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(Filter().OpenPinCount(), 0);
}

TEST_F(MidiPinTest, TheReaderLivesFromAcquireToStopAndListensOnlyInRun) {
  HANDLE pin = OpenPin(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  MidiCapturePin& capture = Capture(pin);
  struct Step {
    KSSTATE state;
    bool reader;
    LONG active;
  };
  // ACQUIRE creates the reader without activity, and RUN makes it the one active reader. PAUSE
  // keeps the reader but drops the activity, STOP destroys it, and a later RUN creates it again.
  // The pin's IsActive, the filter's HasActivePin and the registry count must agree at every step.
  const Step steps[] = {{KSSTATE_ACQUIRE, true, 0}, {KSSTATE_RUN, true, 1},    {KSSTATE_PAUSE, true, 0},
                        {KSSTATE_RUN, true, 1},     {KSSTATE_STOP, false, 0}, {KSSTATE_RUN, true, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE("state " + std::to_string(step.state));
    ASSERT_EQ(Platform::Ks::SetPinState(pin, step.state), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(capture.Reader() != nullptr, step.reader);
    EXPECT_EQ(Registry().ActiveReaders(), step.active);
    EXPECT_EQ(capture.IsActive(), step.active != 0);
    EXPECT_EQ(Filter().HasActivePin(), step.active != 0);
  }
  // Closed while running: the reader goes with the pin.
  Close(pin);
  EXPECT_EQ(Registry().ActiveReaders(), 0);
}

TEST_F(MidiPinTest, TheWriterLivesFromAcquireToStopAndPauseSwitchesItOff) {
  HANDLE pin = OpenPin(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  MidiRenderPin& render = Render(pin);
  // The writer exists from ACQUIRE on. It counts as an active writer only once RUN has seen a
  // frame, and PAUSE removes it from that count.
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_ACQUIRE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(render.Writer(), nullptr);
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamFrames& frames = NewFrames(1, 64);
  PutMidiEvent(frames, 0, 0, {0x90, 0x3C, 0x64});
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(false, pin, frames, &overlapped);
  EXPECT_EQ(Registry().ActiveWriters(), 1);
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Registry().ActiveWriters(), 0);
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  // After STOP the writer is gone, and RunPending must complete the frame it held.
  EXPECT_EQ(render.Writer(), nullptr);
  RunPending();
  EXPECT_FALSE(Pending(overlapped));
}

// ---- capture ----

TEST_F(MidiPinTest, AMessageAfterRunFillsTheWaitingFrameInEitherFormat) {
  struct Case {
    const GUID* subFormat;
    ULONG used;
    Bytes bytes;
  };
  const Case cases[] = {
      // 2.5 ms after RUN: a delta of 2 ms and the 3 bytes.
      {&KSDATAFORMAT_SUBTYPE_MIDI, 11, {2, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x64}},
      // The 20-byte event header (size 3, group 0, delta 0, flags 0), 3 bytes and one fill byte.
      {&KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 24, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0x90, 0x3C, 0x64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    HANDLE pin = OpenRunning(CapturePinId, *c.subFormat);
    const LONGLONG start = Capture(pin).StartTime();
    StreamFrames& frames = NewFrames(1, 4096);
    OVERLAPPED& overlapped = NewOverlapped();
    ASSERT_TRUE(Submit(true, pin, frames, &overlapped));
    EXPECT_EQ(Deliver(start + 25'000, {0x09, 0x90, 0x3C, 0x64}), 0);
    RunPending();
    ASSERT_FALSE(Pending(overlapped));
    EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
    EXPECT_EQ(frames.Header(0).DataUsed, c.used);
    EXPECT_EQ(Filled(frames, 0), c.bytes);
    Close(pin);
  }
}

TEST_F(MidiPinTest, MessagesQueuedBeforeAFrameAreReadWhenOneArrives) {
  HANDLE pin = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  const LONGLONG start = Capture(pin).StartTime();
  // Stamped 1 ms and 2 ms after the start. The frames later show deltas 1 and 2, so each delta is
  // measured from the pin's start rather than from the previous message.
  Deliver(start + 10'000, {0x09, 0x90, 0x3C, 0x64});
  Deliver(start + 20'000, {0x08, 0x80, 0x3C, 0x00});
  EXPECT_TRUE(Capture(pin).Reader()->Queue().HasPendingMessage());
  // Two frames, one message each: every frame receives exactly one queued message.
  StreamFrames& frames = NewFrames(2, 64);
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(true, pin, frames, &overlapped);
  RunPending();
  ASSERT_FALSE(Pending(overlapped));
  EXPECT_EQ(Filled(frames, 0), (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x64}));
  EXPECT_EQ(Filled(frames, 1), (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 0x80, 0x3C, 0x00}));
  EXPECT_FALSE(Capture(pin).Reader()->Queue().HasPendingMessage());
}

// A frame too small for the next message completes empty; the message waits for the next frame
// instead of being taken from the queue and lost.
TEST_F(MidiPinTest, AFrameWithoutRoomCompletesEmptyAndTheMessageWaits) {
  // Both orders are run: message queued before the small frame, or delivered while the frame
  // waits.
  for (bool queuedFirst : {true, false}) {
    SCOPED_TRACE(queuedFirst ? "queued before the frames" : "arriving at the frames");
    HANDLE pin = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
    const LONGLONG start = Capture(pin).StartTime();
    if (queuedFirst) Deliver(start, {0x09, 0x90, 0x3C, 0x64});
    // 10 bytes cannot hold the 8-byte header plus 3 message bytes (11), so this frame completes
    // with DataUsed 0.
    StreamFrames& small = NewFrames(1, 10);
    OVERLAPPED& smallDone = NewOverlapped();
    Submit(true, pin, small, &smallDone);
    if (!queuedFirst) Deliver(start, {0x09, 0x90, 0x3C, 0x64});
    RunPending();
    ASSERT_FALSE(Pending(smallDone));
    EXPECT_EQ(small.Header(0).DataUsed, 0u);
    StreamFrames& large = NewFrames(1, 64);
    OVERLAPPED& largeDone = NewOverlapped();
    Submit(true, pin, large, &largeDone);
    RunPending();
    ASSERT_FALSE(Pending(largeDone));
    // The message stamped at the pin's start arrives with delta 0 in the larger frame.
    EXPECT_EQ(Filled(large, 0), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x64}));
    Close(pin);
  }
}

TEST_F(MidiPinTest, SysExArrivesInPiecesFlaggedInDirectMusic) {
  HANDLE pin = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  StreamFrames& frames = NewFrames(3, 4096);
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(true, pin, frames, &overlapped);
  const LONGLONG start = Capture(pin).StartTime();
  // Three packets, code 4, 4 and 7, carry the 9-byte SysEx F0 01..07 F7.
  Deliver(start, {0x04, 0xF0, 0x01, 0x02});
  Deliver(start, {0x04, 0x03, 0x04, 0x05});
  Deliver(start, {0x07, 0x06, 0x07, 0xF7});
  RunPending();
  ASSERT_FALSE(Pending(overlapped));
  Bytes received;
  for (ULONG i = 0; i < frames.Count(); ++i) {
    SCOPED_TRACE(i);
    DMUS_EVENTHEADER header;
    std::memcpy(&header, frames.Data(i), sizeof(header));
    // Every piece is flagged DMUS_EVENT_STRUCTURED and carries 3 bytes, so each frame holds 20+3+1
    // pad = 24. The pieces concatenate back into the whole SysEx.
    EXPECT_EQ(header.dwFlags, DMUS_EVENT_STRUCTURED);
    EXPECT_EQ(header.cbEvent, 3u);
    EXPECT_EQ(frames.Header(i).DataUsed, 24u);
    received.insert(received.end(), frames.Data(i) + sizeof(header), frames.Data(i) + sizeof(header) + header.cbEvent);
  }
  EXPECT_EQ(received, (Bytes{0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}));
}

TEST_F(MidiPinTest, FramesAreStampedByTheReferenceClockElseByFormat) {
  struct Case {
    const GUID* subFormat;
    bool clock;
    ULONG options;
    bool messageTime;  // else the clock's 777 or 0
  };
  const Case cases[] = {
      {&KSDATAFORMAT_SUBTYPE_MIDI, true, KSSTREAM_HEADER_OPTIONSF_TIMEVALID, false},
      {&KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, true, KSSTREAM_HEADER_OPTIONSF_TIMEVALID, false},
      {&KSDATAFORMAT_SUBTYPE_MIDI, false, 0, false},
      {&KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, false, KSSTREAM_HEADER_OPTIONSF_TIMEVALID, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clock ? "clock " : "no clock ") + (c.subFormat == &KSDATAFORMAT_SUBTYPE_MIDI ? "MIDI" : "DirectMusic"));
    HANDLE pin = OpenPin(CapturePinId, *c.subFormat);
    // The clock is set before RUN, so the pin sees it when it starts running.
    if (c.clock) Platform::Ks::SetPinClock(Platform::Ks::PinOfHandle(pin), [] { return LONGLONG{777}; });
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    StreamFrames& frames = NewFrames(1, 64);
    OVERLAPPED& overlapped = NewOverlapped();
    Submit(true, pin, frames, &overlapped);
    const LONGLONG time = Capture(pin).StartTime() + 55'000;
    // Code F with F8 is a one-byte real-time message.
    Deliver(time, {0x0F, 0xF8, 0, 0});
    RunPending();
    ASSERT_FALSE(Pending(overlapped));
    const KSSTREAM_HEADER& header = frames.Header(0);
    EXPECT_EQ(header.OptionsFlags, c.options);
    // Numerator and Denominator are 1 and Duration is 0 in every case.
    EXPECT_EQ(header.PresentationTime.Time, c.messageTime ? time : c.clock ? 777 : 0);
    EXPECT_EQ(header.PresentationTime.Numerator, 1u);
    EXPECT_EQ(header.PresentationTime.Denominator, 1u);
    EXPECT_EQ(header.Duration, 0);
    Close(pin);
  }
}

TEST_F(MidiPinTest, EveryClientOfThePortReceivesTheMessage) {
  HANDLE first = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  // Two running capture pins on the same port, one per format; both pending reads must complete
  // from the single delivery.
  HANDLE second = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  StreamFrames& firstFrames = NewFrames(1, 64);
  StreamFrames& secondFrames = NewFrames(1, 64);
  OVERLAPPED& firstDone = NewOverlapped();
  OVERLAPPED& secondDone = NewOverlapped();
  Submit(true, first, firstFrames, &firstDone);
  Submit(true, second, secondFrames, &secondDone);
  Deliver(Capture(first).StartTime(), {0x09, 0x90, 0x40, 0x7F});
  RunPending();
  ASSERT_FALSE(Pending(firstDone));
  ASSERT_FALSE(Pending(secondDone));
  EXPECT_EQ(Filled(firstFrames, 0), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x40, 0x7F}));
  // In the DirectMusic frame the three message bytes follow the 20-byte event header.
  EXPECT_EQ(Bytes(secondFrames.Data(0) + 20, secondFrames.Data(0) + 23), (Bytes{0x90, 0x40, 0x7F}));
}

TEST_F(MidiPinTest, WhatTheDeviceSendsArrivesWithItsTime) {
  HANDLE pin = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  StreamFrames& frames = NewFrames(2, 64);
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(true, pin, frames, &overlapped);
  // Time passes on the simulated clock, so the first message arrives at least 5 ms after RUN. The
  // second comes 10 ms later, and the check allows 9 to 11 ms for millisecond rounding.
  AdvanceTimeMs(5);
  const Bytes phrase = Packets({{0x09, 0x90, 0x3C, 0x64}});
  // Unlike Deliver, these packets go through the simulated device's USB input path.
  Device().SendMidi(phrase);
  AdvanceTimeMs(10);
  const Bytes later = Packets({{0x08, 0x80, 0x3C, 0x00}});
  Device().SendMidi(later);
  AdvanceTimeMs(10);
  RunPending();
  ASSERT_FALSE(Pending(overlapped));
  KSMUSICFORMAT firstHeader, secondHeader;
  std::memcpy(&firstHeader, frames.Data(0), sizeof(firstHeader));
  std::memcpy(&secondHeader, frames.Data(1), sizeof(secondHeader));
  EXPECT_EQ(Bytes(frames.Data(0) + 8, frames.Data(0) + 11), (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(Bytes(frames.Data(1) + 8, frames.Data(1) + 11), (Bytes{0x80, 0x3C, 0x00}));
  EXPECT_GE(firstHeader.TimeDeltaMs, 5u);
  // Deltas count from the pin's start, so the spacing of the two messages is the difference of
  // their deltas.
  EXPECT_GE(secondHeader.TimeDeltaMs - firstHeader.TimeDeltaMs, 9u);
  EXPECT_LE(secondHeader.TimeDeltaMs - firstHeader.TimeDeltaMs, 11u);
}

// A read asked for above passive level runs in a work item; closing the pin before it runs leaves
// the item nothing to do.
TEST_F(MidiPinTest, AQueuedReadOutlivesItsPinSafely) {
  HANDLE pin = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  Deliver(Capture(pin).StartTime(), {0x09, 0x90, 0x3C, 0x64});
  StreamFrames& frames = NewFrames(1, 64);
  OVERLAPPED& overlapped = NewOverlapped();
  // No RunPending before the checks, so the read is still pending and its work item holds a pool
  // block under ReadWorkTag.
  Submit(true, pin, frames, &overlapped);
  // Process ran at DISPATCH_LEVEL: the read waits in its work item.
  EXPECT_TRUE(Pending(overlapped));
  EXPECT_GT(PoolUsageOf(MidiCapturePin::ReadWorkTag).blocks, 0u);
  Close(pin);
  RunPending();
  EXPECT_FALSE(Pending(overlapped));
  // Once the closed pin's work item has run, the request has completed and no block tagged
  // ReadWorkTag remains.
  EXPECT_EQ(PoolUsageOf(MidiCapturePin::ReadWorkTag).blocks, 0u);
}

// ---- render ----

TEST_F(MidiPinTest, MidiFramesReachTheDeviceAsUsbMidiPacketsInTimeOrder) {
  HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  // 3000 bytes give 1000 packets, the last one code 7. A 4096-byte frame holds the 8-byte header
  // plus the SysEx, and the 2000 ms advance lets the whole SysEx be sent out.
  const Bytes sysEx = SysEx(3000);
  StreamFrames& frames = NewFrames(5, 4096);
  PutMidiEvent(frames, 0, 0, {0x90, 0x3C, 0x64});
  // Running status: no status byte, so the device receives 0x90 0x40 0x64 built from the previous
  // note-on.
  PutMidiEvent(frames, 1, 0, {0x40, 0x64});  // running status
  PutMidiEvent(frames, 2, 0, {0xF8});
  PutMidiEvent(frames, 3, 1, sysEx);
  // Delta 10 puts the note-off after the SysEx, which has delta 1.
  PutMidiEvent(frames, 4, 10, {0x80, 0x3C, 0x00});
  OVERLAPPED& overlapped = NewOverlapped();
  ASSERT_TRUE(Submit(false, pin, frames, &overlapped));
  AdvanceTimeMs(2000);
  RunPending();
  ASSERT_FALSE(Pending(overlapped));
  EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
  // The real-time byte overtakes what waits before it.
  Bytes expected = Packets({{0x0F, 0xF8, 0, 0}, {0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x40, 0x64}});
  const Bytes sysExPackets = SysExPackets(sysEx);
  expected.insert(expected.end(), sysExPackets.begin(), sysExPackets.end());
  const Bytes last = Packets({{0x08, 0x80, 0x3C, 0x00}});
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_EQ(Device().ReceivedMidi(), expected);
}

// A control client on the spy port of render port 0 reads back what an application plays through
// the MIDI filter's render pin.
TEST_F(MidiPinTest, ControlClientReadsBackThroughTheSpyPortWhatTheRenderPinPlays) {
  HANDLE control = DriverOnKestrel::OpenControlFilter();
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  DWORD bytes = 0;
  // Opens capture port 0 on the control filter; the spy port read below gets back what the render
  // pin sent.
  KSPROPERTY open{MidiPropertySetId, MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET};
  ULONG port = 0;
  ASSERT_TRUE(DeviceIoControl(control, IOCTL_KS_PROPERTY, &open, sizeof(open), &port, sizeof(port), &bytes, nullptr));

  HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  StreamFrames& frames = NewFrames(1, 64);
  PutMidiEvent(frames, 0, 0, {0x90, 0x3C, 0x64});
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(false, pin, frames, &overlapped);
  AdvanceTimeMs(50);
  RunPending();
  ASSERT_FALSE(Pending(overlapped));

  // The read request carries the buffer's address as a number, and Length 64 is what the driver
  // may fill, not the 4096 allocated.
  auto* buffer = static_cast<UCHAR*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(buffer, nullptr);
  MidiReadRequest read{};
  read.Set = MidiPropertySetId;
  read.Id = MidiPropertyRead;
  read.Flags = KSPROPERTY_TYPE_GET;
  read.Port = 0;
  read.Buffer = reinterpret_cast<ULONG_PTR>(buffer);
  read.Length = 64;
  MidiReadResult result{};
  ASSERT_TRUE(DeviceIoControl(control, IOCTL_KS_PROPERTY, &read, sizeof(read), &result, sizeof(result), &bytes, nullptr));
  // One short message of 3 bytes, with a time above 0.
  EXPECT_EQ(result.ByteCount, 3u);
  EXPECT_EQ(result.ShortMessage, 1u);
  EXPECT_GT(result.Time, 0);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x90, 0x3C, 0x64}));

  KSPROPERTY close{MidiPropertySetId, MidiPropertyCloseCapturePort, KSPROPERTY_TYPE_SET};
  EXPECT_TRUE(DeviceIoControl(control, IOCTL_KS_PROPERTY, &close, sizeof(close), &port, sizeof(port), &bytes, nullptr));
  // After the capture port closes, the use count queried with 1 must be back to 0.
  EXPECT_EQ(Context().DeviceModel()->MidiRenderPortUses(1), 0) << "closing the port closed the thru route";
  CloseHandle(control);
  VirtualFree(buffer, 0, MEM_RELEASE);
}

// The frame of a long SysEx completes only when the driver no longer refers to any of it: the
// pacing takes the SysEx in packets after the write has returned.
TEST_F(MidiPinTest, AFrameCompletesOnlyOnceItsDataWasSent) {
  HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  const Bytes sysEx = SysEx(3000);
  StreamFrames& frames = NewFrames(1, 4096);
  PutMidiEvent(frames, 0, 0, sysEx);
  OVERLAPPED& overlapped = NewOverlapped();
  ASSERT_TRUE(Submit(false, pin, frames, &overlapped));
  // Right after the write the frame still pends and the device has nothing; the SysEx goes out
  // only as time advances.
  EXPECT_TRUE(Pending(overlapped)) << "the writer still refers to the SysEx";
  EXPECT_EQ(Device().ReceivedMidi(), Bytes{});
  AdvanceTimeMs(2000);
  RunPending();
  EXPECT_FALSE(Pending(overlapped));
  EXPECT_EQ(Device().ReceivedMidi(), SysExPackets(sysEx));
}

// The writer lets go of data in the order it plays it, which need not be the order it was given:
// each release completes the frame that holds that data, not the oldest one.
TEST_F(MidiPinTest, ReleasesOutOfOrderCompleteTheirOwnFrames) {
  HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  // The 30-byte SysEx (10 packets, delta 300 ms) is submitted first and the 12-byte one (4
  // packets, delta 0) second.
  const Bytes late = SysEx(30);
  const Bytes early = SysEx(12);
  StreamFrames& lateFrames = NewFrames(1, 64);
  StreamFrames& earlyFrames = NewFrames(1, 64);
  PutMidiEvent(lateFrames, 0, 300, late);
  PutMidiEvent(earlyFrames, 0, 0, early);
  OVERLAPPED& lateDone = NewOverlapped();
  OVERLAPPED& earlyDone = NewOverlapped();
  ASSERT_TRUE(Submit(false, pin, lateFrames, &lateDone));
  ASSERT_TRUE(Submit(false, pin, earlyFrames, &earlyDone));
  AdvanceTimeMs(50);
  // After 50 ms only the early frame is done and the device holds exactly the early packets. After
  // 400 ms more, the late SysEx follows and its frame completes.
  EXPECT_FALSE(Pending(earlyDone));
  EXPECT_TRUE(Pending(lateDone)) << "the later SysEx is still the writer's";
  EXPECT_EQ(Device().ReceivedMidi(), SysExPackets(early));
  AdvanceTimeMs(400);
  EXPECT_FALSE(Pending(lateDone));
  Bytes expected = SysExPackets(early);
  const Bytes latePackets = SysExPackets(late);
  expected.insert(expected.end(), latePackets.begin(), latePackets.end());
  EXPECT_EQ(Device().ReceivedMidi(), expected);
}

TEST_F(MidiPinTest, DirectMusicEventsOfAFrameGoInTheirTimeOrder) {
  HANDLE pin = OpenRunning(RenderDirectMusicPinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  StreamFrames& frames = NewFrames(1, 256);
  PutDirectMusicEvents(frames, 0,
                       {{50'000, {0x90, 0x43, 0x64}, 0}, {0, {0x90, 0x3C, 0x64}, 0}, {20'000, {0x90, 0x40, 0x64}, 0},
                        {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0}});
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(false, pin, frames, &overlapped);
  AdvanceTimeMs(100);
  RunPending();
  ASSERT_FALSE(Pending(overlapped));
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x09, 0x90, 0x3C, 0x64},
                                              {0x04, 0xF0, 0x7E, 0x7F},
                                              {0x07, 0x09, 0x01, 0xF7},
                                              {0x09, 0x90, 0x40, 0x64},
                                              {0x09, 0x90, 0x43, 0x64}}));
}

// Nothing beyond what the frame holds is read: a header claiming more bytes than follow it sends
// nothing and finishes its frame, in both formats.
TEST_F(MidiPinTest, ClaimsBeyondTheFrameSendNothingAndFinishIt) {
  struct Case {
    ULONG pinId;
    const GUID* subFormat;
    ULONG eventBytes;  // in the frame, after the header
    ULONG claimed;
  };
  // MIDI frames hold 3 bytes after the header and DirectMusic frames hold 4. The claims exceed
  // those counts; 8 + 0xFFFFFFFF wraps to 7 and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so a check
  // that adds before it compares would let these through.
  const Case cases[] = {{RenderMidiPinId, &KSDATAFORMAT_SUBTYPE_MIDI, 3, 6},
                        {RenderMidiPinId, &KSDATAFORMAT_SUBTYPE_MIDI, 3, 0xFFFFFFFF},
                        {RenderDirectMusicPinId, &KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 4, 7},
                        {RenderDirectMusicPinId, &KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 4, 0xFFFFFFF0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pinId) + " claims " + std::to_string(c.claimed));
    HANDLE pin = OpenRunning(c.pinId, *c.subFormat);
    StreamFrames& frames = NewFrames(1, 64);
    // What follows the frame in its buffer is a whole note-off the pin must not send.
    UCHAR* data = frames.Data(0);
    const ULONG header = c.pinId == RenderMidiPinId ? sizeof(KSMUSICFORMAT) : sizeof(DMUS_EVENTHEADER);
    if (c.pinId == RenderMidiPinId) {
      const KSMUSICFORMAT music{0, c.claimed};
      std::memcpy(data, &music, sizeof(music));
    } else {
      const DMUS_EVENTHEADER event{c.claimed, 0, 0, 0};
      std::memcpy(data, &event, sizeof(event));
    }
    const UCHAR inside[] = {0x90, 0x3C, 0x64, 0x3C};
    const UCHAR beyond[] = {0x80, 0x3C, 0x00};
    std::memcpy(data + header, inside, c.eventBytes);
    // The note-off is written right after DataUsed in the same buffer, so any read past the frame
    // would find a complete message there.
    std::memcpy(data + header + c.eventBytes, beyond, sizeof(beyond));
    frames.Header(0).DataUsed = header + c.eventBytes;
    OVERLAPPED& overlapped = NewOverlapped();
    Submit(false, pin, frames, &overlapped);
    AdvanceTimeMs(20);
    RunPending();
    EXPECT_FALSE(Pending(overlapped));
    EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
    // Nothing at all reaches the device, not even the bytes inside the frame, yet the frame
    // completes with success.
    EXPECT_EQ(Device().ReceivedMidi(), Bytes{});
    Close(pin);
  }
}

TEST_F(MidiPinTest, EmptyFramesAndShortTailsCompleteWithoutSending) {
  struct Case {
    ULONG pinId;
    const GUID* subFormat;
    ULONG used;
  };
  // 0 bytes, or fewer bytes than a header: 7 is below the 8-byte MIDI header and 19 is below the
  // 20-byte event header.
  const Case cases[] = {{RenderMidiPinId, &KSDATAFORMAT_SUBTYPE_MIDI, 0},
                        {RenderMidiPinId, &KSDATAFORMAT_SUBTYPE_MIDI, 7},
                        {RenderDirectMusicPinId, &KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 0},
                        {RenderDirectMusicPinId, &KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pinId) + " with " + std::to_string(c.used) + " bytes");
    HANDLE pin = OpenRunning(c.pinId, *c.subFormat);
    StreamFrames& frames = NewFrames(2, 64);
    // Frame 0 is filled with 0x90 so that any of its bytes taken as a message would show up as
    // extra packets.
    std::memset(frames.Data(0), 0x90, 64);
    frames.Header(0).DataUsed = c.used;
    if (c.pinId == RenderMidiPinId) {
      // Frame 1 holds active sensing (FE), which must be the only packet sent, as code F.
      PutMidiEvent(frames, 1, 0, {0xFE});
    } else {
      PutDirectMusicEvents(frames, 1, {{0, {0xFE}, 0}});
    }
    // Only bytes received after this point are compared.
    const size_t before = Device().ReceivedMidi().size();
    OVERLAPPED& overlapped = NewOverlapped();
    Submit(false, pin, frames, &overlapped);
    AdvanceTimeMs(20);
    RunPending();
    EXPECT_FALSE(Pending(overlapped));
    const Bytes received = Device().ReceivedMidi();
    EXPECT_EQ(Bytes(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()), Packets({{0x0F, 0xFE, 0, 0}}));
    Close(pin);
  }
}

// A refused event keeps its frame (STATUS_PENDING) and is sent again whole, from its header, once
// the writer takes it.
TEST_F(MidiPinTest, ARefusedEventKeepsItsFrameAndIsSentWholeLater) {
  HANDLE pin = OpenRunning(RenderDirectMusicPinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  MidiRenderPin& render = Render(pin);
  MidiWriter* writer = render.Writer();
  const ULONG current = writer->ConfigurationId();
  // Raising the writer's configuration ID by one makes it refuse the first event.
  writer->SetConfigurationId(current + 1);  // stale: the writer refuses with E_PENDING
  StreamFrames& frames = NewFrames(1, 64);
  PutDirectMusicEvents(frames, 0, {{0, {0x90, 0x3C, 0x64}, 0}, {0, {0x90, 0x40, 0x64}, 0}});
  OVERLAPPED& overlapped = NewOverlapped();
  ASSERT_TRUE(Submit(false, pin, frames, &overlapped));
  // Calling Process directly returns STATUS_PENDING, and the frame stays with the pin with nothing
  // sent.
  EXPECT_EQ(MidiRenderPin::Process(Platform::Ks::PinOfHandle(pin)), STATUS_PENDING);
  AdvanceTimeMs(20);
  EXPECT_TRUE(Pending(overlapped));
  EXPECT_EQ(Device().ReceivedMidi(), Bytes{});
  writer->SetConfigurationId(current);
  // Restores the ID and asks KS to process the pin again. Both notes go out once each, in frame
  // order, so the refused event was not sent twice.
  KsPinAttemptProcessing(Platform::Ks::PinOfHandle(pin), FALSE);
  AdvanceTimeMs(20);
  RunPending();
  EXPECT_FALSE(Pending(overlapped));
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x40, 0x64}}));
}

// An application that stops inside a SysEx holds the port a second on the platform clock; then the
// SysEx ends with F7 and another application's note goes out.
TEST_F(MidiPinTest, ASysExLeftOpenEndsAfterASecondAndTheOtherPinPlays) {
  HANDLE stopping = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE other = OpenRunning(RenderDirectMusicPinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  StreamFrames& open = NewFrames(1, 64);
  // Five bytes and no F7: F0 01 02 fills one code 4 packet at once, and 03 04 are left waiting.
  PutMidiEvent(open, 0, 0, {0xF0, 0x01, 0x02, 0x03, 0x04});
  StreamFrames& note = NewFrames(1, 64);
  PutDirectMusicEvents(note, 0, {{0, {0x90, 0x3C, 0x64}, 0}});
  OVERLAPPED& openDone = NewOverlapped();
  OVERLAPPED& noteDone = NewOverlapped();
  Submit(false, stopping, open, &openDone);
  AdvanceTimeMs(5);
  // The DirectMusic note is submitted 5 ms later on the other pin, while the SysEx is still open.
  Submit(false, other, note, &noteDone);
  AdvanceTimeMs(900);
  RunPending();
  // At about 905 ms only the first packet has gone out.
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x04, 0xF0, 0x01, 0x02}})) << "the note waits behind the SysEx";
  AdvanceTimeMs(200);
  RunPending();
  // By about 1105 ms the driver has closed the SysEx as code 7 with 03 04 F7, and the note follows
  // it.
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x04, 0xF0, 0x01, 0x02}, {0x07, 0x03, 0x04, 0xF7}, {0x09, 0x90, 0x3C, 0x64}}));
  EXPECT_FALSE(Pending(openDone));
  EXPECT_FALSE(Pending(noteDone));
}

// A client queueing more than its writer may hold sees the frame fail; the events the driver took
// before the refusal still reach the device.
TEST_F(MidiPinTest, AFrameBeyondWhatTheWriterMayHoldFailsAndWhatWasTakenIsPlayed) {
  HANDLE pin = OpenRunning(RenderDirectMusicPinId, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  // One event more than the writer may hold, each padded to 24 bytes as the frame size assumes.
  constexpr ULONG Taken = UsbMidiPortQueue::MaxWriterRecords;
  const Bytes note = {0x90, 0x3C, 0x64};
  std::vector<DirectMusicEvent> events(Taken + 1, DirectMusicEvent{0, note, 0});
  StreamFrames& frames = NewFrames(1, (Taken + 1) * 24);
  PutDirectMusicEvents(frames, 0, events);
  OVERLAPPED& overlapped = NewOverlapped();
  Submit(false, pin, frames, &overlapped);
  RunPending();
  EXPECT_FALSE(Pending(overlapped));
  // The frame fails with STATUS_INSUFFICIENT_RESOURCES once the writer refuses.
  EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_INSUFFICIENT_RESOURCES));
  AdvanceTimeMs(6000);
  RunPending();
  // Exactly the Taken notes already accepted reach the device, one packet each.
  EXPECT_EQ(Device().ReceivedMidi().size(), Taken * UsbMidiPacketBytes);
}

// ---- power ----

// The driver takes a short message at once (its frame completes) and a SysEx when its last piece
// went out; one that waits for its time when the device powers down still reaches the device after
// power-up, and a frame the driver completed as done never holds a message the device did not get.
TEST_F(MidiPinTest, MessagesWaitingAtPowerDownReachTheDeviceAfterPowerUp) {
  struct Case {
    const char* name;
    Bytes message;
  };
  // The 40-byte SysEx gives 14 packets: 13 of code 4 and a final code 5 with F7 and two zeros.
  const Case cases[] = {{"note", {0x90, 0x3C, 0x64}}, {"SysEx", SysEx(40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Device().ReceivedMidi().size();
    HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
    StreamFrames& frames = NewFrames(1, 64);
    // Delta 100 ms: the message is still waiting for its time when the device powers down 10 ms
    // later.
    PutMidiEvent(frames, 0, 100, c.message);
    OVERLAPPED& overlapped = NewOverlapped();
    Submit(false, pin, frames, &overlapped);
    AdvanceTimeMs(10);
    RunPending();
    ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD3), STATUS_SUCCESS);
    AdvanceTimeMs(200);
    RunPending();
    // 200 ms in D3 pass the message's time, yet the device gets nothing.
    EXPECT_EQ(Device().ReceivedMidi().size(), before) << "sent while the device was powered down";
    ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD0), STATUS_SUCCESS);
    AdvanceTimeMs(200);
    RunPending();
    EXPECT_FALSE(Pending(overlapped));
    EXPECT_EQ(overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
    const Bytes expected =
        c.message.front() == 0xF0 ? SysExPackets(c.message) : Packets({{0x09, c.message[0], c.message[1], c.message[2]}});
    const Bytes received = Device().ReceivedMidi();
    EXPECT_EQ(Bytes(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()), expected);
    Close(pin);
  }
}

// Process refuses while the device is powered down, but between the model's stop and the
// powered-down state (and on power-up until the engine opens) it may still hand a writer its first
// message: MIDI was off, the start it asks for finds the engine closed, and the power-up starts it.
TEST_F(MidiPinTest, AFirstMessageTakenWhileTheEngineIsClosedGoesOutAfterPowerUp) {
  HANDLE pin = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  MidiWriter* writer = Render(pin).Writer();
  ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD3), STATUS_SUCCESS);
  UCHAR note[] = {0x90, 0x3C, 0x64};
  // Calls the writer directly while the device is in D3. Send returns 0, and the note is expected
  // only after the return to D0.
  EXPECT_EQ(writer->Send(PerformanceCounter100ns(), note, 3), 0);
  AdvanceTimeMs(20);
  RunPending();
  ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD0), STATUS_SUCCESS);
  AdvanceTimeMs(200);
  RunPending();
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x09, 0x90, 0x3C, 0x64}}));
}

// While the device is powered down both pins refuse their frames and KS keeps them; the power-up
// has them processed again, without waiting for the client's next request.
TEST_F(MidiPinTest, FramesRefusedWhilePoweredDownAreTakenAfterPowerUp) {
  HANDLE capture = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE render = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD3), STATUS_SUCCESS);
  StreamFrames& reads = NewFrames(1, 64);
  StreamFrames& writes = NewFrames(1, 64);
  PutMidiEvent(writes, 0, 0, {0x90, 0x3C, 0x64});
  OVERLAPPED& readDone = NewOverlapped();
  OVERLAPPED& writeDone = NewOverlapped();
  // Both requests are submitted while the device is in D3 and must pend.
  ASSERT_TRUE(Submit(true, capture, reads, &readDone));
  ASSERT_TRUE(Submit(false, render, writes, &writeDone));
  AdvanceTimeMs(20);
  RunPending();
  EXPECT_TRUE(Pending(writeDone));
  EXPECT_EQ(Device().ReceivedMidi(), Bytes{});
  ASSERT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD0), STATUS_SUCCESS);
  AdvanceTimeMs(20);
  // The note-off is sent by the device after power-up, so the pending read can only be filled by a
  // message that arrived after D0.
  Device().SendMidi(Packets({{0x08, 0x80, 0x3C, 0x00}}));
  AdvanceTimeMs(20);
  RunPending();
  EXPECT_FALSE(Pending(writeDone));
  EXPECT_EQ(writeDone.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
  EXPECT_EQ(Device().ReceivedMidi(), Packets({{0x09, 0x90, 0x3C, 0x64}}));
  ASSERT_FALSE(Pending(readDone));
  EXPECT_EQ(readDone.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
  // The captured note-off sits after the 8-byte music header.
  EXPECT_EQ(Bytes(reads.Data(0) + sizeof(KSMUSICFORMAT), reads.Data(0) + sizeof(KSMUSICFORMAT) + 3),
            (Bytes{0x80, 0x3C, 0x00}));
}

// ---- the device going away ----

TEST_F(MidiPinTest, UnplugWithBothPinsRunningCompletesTheirFramesAsNotConnected) {
  HANDLE capture = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE render = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  StreamFrames& reads = NewFrames(2, 64);
  StreamFrames& writes = NewFrames(1, 4096);
  // A 2000-byte SysEx with delta 500 ms is still held by the writer when the device is unplugged 2
  // ms later.
  PutMidiEvent(writes, 0, 500, SysEx(2000));
  OVERLAPPED& readDone = NewOverlapped();
  OVERLAPPED& writeDone = NewOverlapped();
  ASSERT_TRUE(Submit(true, capture, reads, &readDone));
  ASSERT_TRUE(Submit(false, render, writes, &writeDone));
  AdvanceTimeMs(2);
  driver.controller.Unplug(driver.physical);
  driver.pnp.SurpriseRemove(driver.device);
  RunPending();
  // A read submitted after removal must also finish without success; its exact status is not
  // checked.
  StreamFrames& late = NewFrames(1, 64);
  OVERLAPPED& lateDone = NewOverlapped();
  Submit(true, capture, late, &lateDone);
  // The application reacts to the removal by stopping its pins.
  EXPECT_EQ(Platform::Ks::SetPinState(capture, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Platform::Ks::SetPinState(render, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  RunPending();
  for (const OVERLAPPED* done : {&readDone, &writeDone, &lateDone}) {
    EXPECT_FALSE(Pending(*done));
    EXPECT_NE(done->Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS));
  }
  EXPECT_EQ(readDone.Internal, static_cast<ULONG_PTR>(STATUS_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(writeDone.Internal, static_cast<ULONG_PTR>(STATUS_DEVICE_NOT_CONNECTED));
  // After STOP, calling Process directly on either pin returns STATUS_DEVICE_NOT_CONNECTED.
  EXPECT_EQ(MidiCapturePin::Process(Platform::Ks::PinOfHandle(capture)), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(MidiRenderPin::Process(Platform::Ks::PinOfHandle(render)), STATUS_DEVICE_NOT_CONNECTED);
}

// ---- real threads ----

class MidiPinThreadedTest : public MidiPinTest {
 protected:
  void SetUp() override {
    MidiPinTest::SetUp();
    // Switches to threaded execution and real time after the base SetUp has opened the filter.
    StartExecution(ExecutionMode::Threaded);
    Platform::Clock::UseRealTime();
  }
  void TearDown() override {
    // Execution stops and virtual time is restored before the base TearDown closes pins and stops
    // the driver.
    StopExecution();
    Platform::Clock::UseVirtualTime(0);
    MidiPinTest::TearDown();
  }
};

// Render frames played out of the device's MIDI OUT come back on its MIDI IN (the device loops
// them) into a capture pin, with USB completions, DPCs and work items on their own threads.
TEST_F(MidiPinThreadedTest, LoopbackCarriesEveryMessageBackInOrder) {
  Device().SetMidiLoopback(true);
  HANDLE capture = OpenRunning(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE render = OpenRunning(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  constexpr ULONG Notes = 48;
  StreamFrames& reads = NewFrames(Notes, 64);
  OVERLAPPED& readDone = NewOverlapped();
  ASSERT_TRUE(Submit(true, capture, reads, &readDone));
  StreamFrames& writes = NewFrames(Notes, 64);
  // Notes 0x20..0x4F, all data bytes, one per frame with delta 0.
  for (ULONG i = 0; i < Notes; ++i) PutMidiEvent(writes, i, 0, {0x90, static_cast<UCHAR>(0x20 + i), 0x40});
  OVERLAPPED& writeDone = NewOverlapped();
  Submit(false, render, writes, &writeDone);
  DWORD bytes = 0;
  // Both waits block until the requests complete. The read of 48 frames finishes only when every
  // looped note has arrived, one message per frame.
  EXPECT_TRUE(GetOverlappedResult(render, &writeDone, &bytes, TRUE));
  ASSERT_TRUE(GetOverlappedResult(capture, &readDone, &bytes, TRUE));
  Bytes received;
  for (ULONG i = 0; i < Notes; ++i) {
    const Bytes frame = Filled(reads, i);
    // Each frame's 8-byte header is skipped, and the concatenated bytes must match the sent notes
    // in order.
    received.insert(received.end(), frame.begin() + sizeof(KSMUSICFORMAT), frame.end());
  }
  Bytes sent;
  for (ULONG i = 0; i < Notes; ++i) sent.insert(sent.end(), {0x90, static_cast<UCHAR>(0x20 + i), 0x40});
  EXPECT_EQ(received, sent);
}

// Capture pins come and go while the device keeps sending: their reads in work items, the
// messages written from the USB completions and the cancelled frames meet on real threads.
TEST_F(MidiPinThreadedTest, CapturePinsComeAndGoWhileTheDeviceSends) {
  std::atomic<bool> sending{true};
  // The device thread sends a note-on and note-off pair roughly every 300 µs until the rounds end.
  std::thread device([&] {
    const Bytes packets = Packets({{0x09, 0x90, 0x3C, 0x64}, {0x08, 0x80, 0x3C, 0x00}});
    while (sending) {
      Device().SendMidi(packets);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (int round = 0; round < 30; ++round) {
    // Formats alternate between MIDI and DirectMusic each round.
    HANDLE pin = OpenRunning(CapturePinId, round % 2 == 0 ? KSDATAFORMAT_SUBTYPE_MIDI : KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    StreamFrames& frames = NewFrames(4, 64);
    OVERLAPPED& overlapped = NewOverlapped();
    Submit(true, pin, frames, &overlapped);
    // Sleeps of 0, 1 or 2 ms vary whether the read has been filled, is being filled or still waits
    // when the pin closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
    // Closing cancels what the pin still holds: the request is finished either way.
    Close(pin);
    EXPECT_FALSE(Pending(overlapped));
  }
  sending = false;
  device.join();
}

// Each power-up walks the MIDI filter's pins while pins open, take frames and close on the test's
// thread: the list locks keep every pin the walk asks alive until it is unlisted.
TEST_F(MidiPinThreadedTest, PowerCyclesWhilePinsComeAndGo) {
  std::atomic<bool> cycling{true};
  std::atomic<int> cycles{0};
  // The power thread cycles D3 and D0 until told to stop, counting each full cycle.
  std::thread power([&] {
    while (cycling) {
      EXPECT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD3), STATUS_SUCCESS);
      EXPECT_EQ(driver.pnp.SetDevicePower(driver.device, PowerDeviceD0), STATUS_SUCCESS);
      ++cycles;
    }
  });
  // At least 30 rounds, and more until at least 5 power cycles have finished, so pins are opened
  // during power transitions.
  for (int round = 0; round < 30 || cycles < 5; ++round) {
    const bool capture = round % 2 == 0;
    HANDLE pin = OpenRunning(capture ? CapturePinId : RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
    StreamFrames& frames = NewFrames(2, 64);
    if (!capture) {
      PutMidiEvent(frames, 0, 0, {0x90, 0x3C, 0x64});
      PutMidiEvent(frames, 1, 0, {0x80, 0x3C, 0x00});
    }
    OVERLAPPED& overlapped = NewOverlapped();
    // Capture rounds read into empty frames; render rounds write the note-on and note-off.
    Submit(capture, pin, frames, &overlapped);
    // Closing finishes what the pin still holds.
    Close(pin);
    EXPECT_FALSE(Pending(overlapped));
  }
  cycling = false;
  power.join();
}

// The filter asks its pins whether they are active while their ports come and go: the state lock
// keeps a port from being destroyed while it is asked.
TEST_F(MidiPinThreadedTest, ActivityIsAskedWhilePortsComeAndGo) {
  // Pins are opened but not started; only the loop below changes their states.
  HANDLE capture = OpenPin(CapturePinId, KSDATAFORMAT_SUBTYPE_MIDI);
  HANDLE render = OpenPin(RenderMidiPinId, KSDATAFORMAT_SUBTYPE_MIDI);
  std::atomic<bool> asking{true};
  std::atomic<int> answers{0};
  // The asker thread calls HasActivePin without pause while both pins switch between RUN and STOP
  // 100 times.
  std::thread asker([&] {
    while (asking) {
      Filter().HasActivePin();
      ++answers;
    }
  });
  for (int round = 0; round < 100; ++round) {
    for (HANDLE pin : {capture, render}) {
      EXPECT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    }
  }
  asking = false;
  asker.join();
  // A count above 0 shows that the asker ran during the loop; with both pins stopped, no pin is
  // active at the end.
  EXPECT_GT(answers.load(), 0);
  EXPECT_FALSE(Filter().HasActivePin());
}

}  // namespace

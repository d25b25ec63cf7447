// Test doubles of what the device model and the engine forward to: the engine itself (for the model's
// own decisions), the engine's parts that are built on their own (the stream buffer, the MIDI port
// manager, the USB layer's streaming transport), the descriptor parser (over real configuration
// records, as the parser keeps them) and the owner's event sink. Each writes what it is asked into
// one call log and answers what the test sets.
#pragma once

#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Audio/MatrixBlock.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Model/DeviceEventSink.h"
#include "Device/Streaming/Usb/USBDescParser.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbStreamingTransport.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace DeviceModelDoubles {

using CallLog = std::vector<std::string>;

// Entries of `log` that start with `prefix`.
inline std::vector<std::string> CallsTo(const CallLog& log, const std::string& prefix) {
  // Collects matches in log order; an empty log or a prefix that nothing starts with gives an
  // empty list.
  std::vector<std::string> found;
  for (const auto& call : log) {
    // rfind with position 0 can only find a match that starts at index 0, so this is a starts-with
    // test. "Engine.Open" matches "Engine.Open(3, 0, 2)" but not "X.Engine.Open", and an empty
    // prefix matches every entry.
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  }
  return found;
}

// Builds one log entry: the name, then any values in parentheses separated by ", ".
// Text("StreamBuffer.Stop", {1}) gives "StreamBuffer.Stop(1)", and Text("X") gives "X" with no
// parentheses. Bools widen to 0 or 1, and a negative LONG such as -1 prints with its sign.
inline std::string Text(const char* name, std::initializer_list<long long> values = {}) {
  std::string text(name);
  // The first value is preceded by "(" and each later one by ", ", so no trailing separator is
  // ever written.
  const char* separator = "(";
  for (long long v : values) {
    text += separator + std::to_string(v);
    separator = ", ";
  }
  // Closes the list only when a value opened it.
  if (values.size() != 0) text += ")";
  return text;
}

// Keeps one current configuration block and rate index, as the model reads them back. Entries go
// into the shared call log, so they interleave with the engine's and the parser's in call order.
class FakeStreamBuffer : public DeviceStreamBuffer {
 public:
  // Starts with no configuration, so the model sees EMPTY_CONFIGURATION_ID until SetConfiguration
  // accepts a block or Publish installs one.
  explicit FakeStreamBuffer(CallLog& log) : log_(log) { block_.ConfigurationID = EMPTY_CONFIGURATION_ID; }

  void GetStreamConfiguration(StreamConfigurationBlock* block) override { *block = block_; }
  // Reports the held block's id and rate index; the rate comes from CurrentRate, so it is 0 while
  // no rates are held.
  ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) override {
    *configurationId = block_.ConfigurationID;
    *rateIndex = rateIndex_;
    return CurrentRate();
  }
  // Every call is logged and its block kept in `received`, whether it is accepted or refused. A
  // negative answer refuses it: the held block and rate index stay as they were, and the engine is
  // not told.
  LONG SetConfiguration(const StreamConfigurationBlock& block, LONG rateIndex) override {
    log_.push_back(Text("StreamBuffer.SetConfiguration", {block.ConfigurationID, rateIndex,
                                                          static_cast<long long>(block.RenderChannelCount),
                                                          static_cast<long long>(block.CaptureChannelCount)}));
    received.push_back(block);
    // Answers are used front first; once the list is empty every later call is accepted with 0.
    LONG answer = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    if (answer >= 0) {
      block_ = block;
      // A negative rate index is stored as 0, so an accepted call with -1 leaves index 0 current.
      rateIndex_ = rateIndex >= 0 ? static_cast<ULONG>(rateIndex) : 0;
      // As the stream buffer does once the block is its own.
      if (engine != nullptr) engine->SetStreamConfiguration(block_);
    }
    return answer;
  }
  // Moves the index only when the caller names the held configuration and the index is below its
  // RateCount. Either way the held id is written back and the rate now in effect is returned. With
  // id 5 holding 3 rates, (5, 2) moves to index 2; (4, 2) changes nothing and writes back 5.
  ULONG SetRateIndex(ULONG* configurationId, ULONG rateIndex) override {
    log_.push_back(Text("StreamBuffer.SetRateIndex", {*configurationId, rateIndex}));
    if (*configurationId == block_.ConfigurationID && rateIndex < block_.RateCount) rateIndex_ = rateIndex;
    *configurationId = block_.ConfigurationID;
    return CurrentRate();
  }
  // Only the row is checked against matrixRows, so lowering matrixRows makes the later rows answer
  // E_INVALIDARG.
  HRESULT GetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, ULONGLONG* cells) override {
    if (row >= matrixRows) return E_INVALIDARG;
    for (ULONG c = 0; c < cellCount; ++c) cells[c] = matrix[row][firstColumn + c];
    return S_OK;
  }
  HRESULT SetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, const ULONGLONG* cells) override {
    if (row >= matrixRows) return E_INVALIDARG;
    for (ULONG c = 0; c < cellCount; ++c) matrix[row][firstColumn + c] = cells[c];
    return S_OK;
  }
  // Both level reads go through Levels, which empties what it hands out.
  HRESULT GetInputLevels(ULONG* levels, ULONG* count) override { return Levels(inputLevels, levels, count); }
  HRESULT GetOutputLevels(ULONG* levels, ULONG* count) override { return Levels(outputLevels, levels, count); }
  BOOLEAN GetHardwareSwitch() override { return hardwareSwitch; }
  // Only stores the switch, so GetHardwareSwitch reads back whatever was set last.
  HRESULT SetHardwareSwitch(BOOLEAN on) override {
    hardwareSwitch = on;
    return S_OK;
  }
  // Only logged; the threshold changes nothing in this double.
  void SetStartThreshold(ULONG ms) override { log_.push_back(Text("StreamBuffer.SetStartThreshold", {ms})); }
  bool HasRunningClients() override { return runningClients; }

  // Logged with restart as 0 or 1; no state is reset here.
  void Reset(bool restart, ULONG framesPerPacket) override {
    log_.push_back(Text("StreamBuffer.Reset", {restart, framesPerPacket}));
  }
  void Stop(bool force) override { log_.push_back(Text("StreamBuffer.Stop", {force})); }
  // There is room when the delay is at most ringDelay. With the default 10, a delay of 10 fits and
  // 11 does not until RebuildRing raises it.
  bool HasRingRoom(ULONG rateIndex, ULONG delay) override {
    log_.push_back(Text("StreamBuffer.HasRingRoom", {rateIndex, delay}));
    return delay <= ringDelay;
  }
  // Raises or lowers ringDelay to the delay given, so a following HasRingRoom with the same delay
  // answers true; it always succeeds.
  LONG RebuildRing(ULONG delay) override {
    log_.push_back(Text("StreamBuffer.RebuildRing", {delay}));
    ringDelay = delay;
    return 0;
  }
  // Copies the first deliveredPointers entries of the caller's pointer table, so the table must
  // hold at least that many. Answers are taken from captureAnswers front first, and are 0 once it
  // is empty.
  LONG WriteCaptureData(ULONG startFrame, PVOID* channelPointers, ULONG frames, ULONG flags, ULONG periodLength,
                        ULONG lead) override {
    log_.push_back(Text("StreamBuffer.WriteCaptureData", {startFrame, frames, flags, periodLength, lead}));
    delivered.push_back(std::vector<PVOID>(channelPointers, channelPointers + deliveredPointers));
    LONG answer = captureAnswers.empty() ? 0 : captureAnswers.front();
    if (!captureAnswers.empty()) captureAnswers.pop_front();
    return answer;
  }
  // Hands back renderBuffer, which is null unless the test sets it.
  void ProvideRenderData(ULONG startFrame, ULONG frames, ULONG segment, PVOID* buffer, ULONG copy,
                         ULONG previousStartFrame, ULONG previousSamples) override {
    log_.push_back(Text("StreamBuffer.ProvideRenderData",
                        {startFrame, frames, segment, copy, previousStartFrame, previousSamples}));
    *buffer = renderBuffer;
  }
  void CompleteRenderData(ULONG segment, PVOID) override {
    log_.push_back(Text("StreamBuffer.CompleteRenderData", {segment}));
  }

  // The test's view and levers.
  void Publish(AudioStreamerConfiguration& record, ULONG rateIndex) {
    // Installs a record's block without SetConfiguration's log entry or queued answers, then tells
    // the engine as an accepted block would.
    record.CopyBlock(&block_);
    rateIndex_ = rateIndex;
    if (engine != nullptr) engine->SetStreamConfiguration(block_);
  }
  // Gives 0 when no rate table is held or the index is past RateCount, so a fresh buffer reports
  // rate 0.
  ULONG CurrentRate() const {
    return block_.Rates != nullptr && rateIndex_ < block_.RateCount ? block_.Rates[rateIndex_] : 0;
  }
  ULONG RateIndex() const { return rateIndex_; }
  const StreamConfigurationBlock& Block() const { return block_; }

  StreamingEngine* engine = nullptr;  // told about each accepted block
  std::vector<LONG> answers;  // SetConfiguration's answers, in order; 0 once used up
  std::deque<LONG> captureAnswers;  // WriteCaptureData's answers, in order; 0 once used up
  std::vector<std::vector<PVOID>> delivered;  // the pointer tables handed over, deliveredPointers each
  // How many pointers each WriteCaptureData call copies into `delivered`.
  size_t deliveredPointers = 1;
  ULONG ringDelay = 10;  // the ring has room for callback delays up to this
  PVOID renderBuffer = nullptr;
  std::vector<StreamConfigurationBlock> received;
  // HasRunningClients' answer.
  bool runningClients = false;
  BOOLEAN hardwareSwitch = FALSE;
  // Rows at or past this count are refused by the matrix row calls; by default every row of a
  // matrix block is accepted.
  ULONG matrixRows = MatrixBlockRows;
  ULONGLONG matrix[MatrixBlockRows][MatrixBlockColumns] = {};
  std::vector<ULONG> inputLevels;
  std::vector<ULONG> outputLevels;

 private:
  // Copies the smaller of the caller's room and the list length, and writes that count back. Each
  // copied entry is then zeroed, so a second read gives 0 until the test sets the entries again.
  // Source {7, 9, 4} with *count 2 gives levels {7, 9}, *count 2, and leaves source {0, 0, 4}.
  static HRESULT Levels(std::vector<ULONG>& source, ULONG* levels, ULONG* count) {
    ULONG n = *count < source.size() ? *count : static_cast<ULONG>(source.size());
    for (ULONG i = 0; i < n; ++i) {
      levels[i] = source[i];
      source[i] = 0;
    }
    *count = n;
    return S_OK;
  }

  CallLog& log_;
  StreamConfigurationBlock block_{};
  ULONG rateIndex_ = 0;
};

// Holds one MIDI configuration block, starting empty. It logs configuration and port-count changes
// and records captured packets and output polls for the test to read.
class FakeMidiPortManager : public MidiPortManager {
 public:
  explicit FakeMidiPortManager(CallLog& log) : log_(log) { block_.ConfigurationID = EMPTY_CONFIGURATION_ID; }

  // Fails with E_FAIL until a configuration has been taken, so the model can be tested on a device
  // with no MIDI set.
  HRESULT GetConfiguration(MidiConfigurationBlock* configuration) override {
    if (block_.ConfigurationID == EMPTY_CONFIGURATION_ID) return E_FAIL;
    *configuration = block_;
    return S_OK;
  }
  // Logged first, so even refused calls appear. A failing setAnswer refuses before the engine is
  // asked; an engine refusal answers E_FAIL. In both cases the held block is unchanged, and it is
  // replaced only after both agree.
  HRESULT SetConfiguration(const MidiConfigurationBlock& configuration) override {
    log_.push_back(Text("MidiPortManager.SetConfiguration", {configuration.ConfigurationID}));
    if (FAILED(setAnswer)) return setAnswer;
    // As the port manager does: the engine is asked first.
    if (engine != nullptr && !NT_SUCCESS(engine->SetMidiConfiguration(configuration))) return E_FAIL;
    block_ = configuration;
    return S_OK;
  }
  // Only logged; it always succeeds and keeps nothing.
  NTSTATUS SetPortCounts(ULONG renderCount, ULONG captureCount) override {
    log_.push_back(Text("MidiPortManager.SetPortCounts", {renderCount, captureCount}));
    return STATUS_SUCCESS;
  }
  // Keeps time, cable and all four packet bytes, and answers deliverAnswer.
  LONG DeliverCapture(LONGLONG time, ULONG cable, const UCHAR packet[4]) override {
    captured.push_back({time, cable, {packet[0], packet[1], packet[2], packet[3]}});
    return deliverAnswer;
  }
  // Hands out the packets queued for the port, each due at once; the delay after the last is
  // `delayAfterLast`.
  LONG NextPacket(LONGLONG now, ULONG port, UCHAR packet[4], LONGLONG* delay) override {
    // Every poll is recorded, even one that is then refused.
    polls.push_back({now, port});
    // A negative nextAnswer returns at once, leaving packet and delay untouched.
    if (nextAnswer < 0) return nextAnswer;
    std::deque<std::array<UCHAR, 4>>& queue = queued[port];
    // Byte 0 is set to 0xFF before the queue is checked, so an empty queue answers with that byte
    // and leaves the others as the caller had them.
    packet[0] = 0xFF;
    if (queue.empty()) {
      *delay = delayAfterLast;
      return 0;
    }
    for (int i = 0; i < 4; ++i) packet[i] = queue.front()[i];
    queue.pop_front();
    *delay = queue.empty() ? delayAfterLast : 0;
    return 0;
  }
  void DropSysExMessages() override { log_.push_back("MidiPortManager.DropSysExMessages"); }
  bool HasActiveClients() override { return activeClients; }

  struct Captured {
    LONGLONG time;
    ULONG cable;
    std::array<UCHAR, 4> packet;
  };
  struct Poll {
    LONGLONG now;
    ULONG port;
  };
  StreamingEngine* engine = nullptr;  // asked before a configuration is taken
  HRESULT setAnswer = S_OK;
  LONG deliverAnswer = 0;
  LONG nextAnswer = 0;
  LONGLONG delayAfterLast = 10'000;
  bool activeClients = false;
  // One queue per port, 32 by default, taken by port index in NextPacket.
  std::vector<std::deque<std::array<UCHAR, 4>>> queued = std::vector<std::deque<std::array<UCHAR, 4>>>(32);
  std::vector<Captured> captured;
  std::vector<Poll> polls;

 private:
  CallLog& log_;
  MidiConfigurationBlock block_{};
};

// The USB layer's streaming transport: starting selects the streaming interfaces as the ring does
// first (so the device sees it), marks the USB layer streaming and keeps the callbacks; MIDI output
// is recorded packet by packet.
class FakeTransport : public UsbStreamingTransport {
 public:
  // Records the transport calls, keeps the callbacks a start hands over, and drives an optional
  // UsbDevice's interface and streaming state.
  explicit FakeTransport(CallLog& log) : log_(log) {}

  // Logs the priming value and start time and keeps the callbacks before the status is read. This
  // means onStart can change startStatus for the very start that runs it.
  NTSTATUS RegisterCallbacksAndStart(const StreamCallbacks& given, ULONG primingValue) override {
    log_.push_back(Text("Transport.RegisterCallbacksAndStart", {primingValue}));
    startTimes.push_back(Platform::Clock::Now());
    callbacks = given;
    if (onStart) onStart();
    // A refused start leaves the USB layer untouched: no interfaces selected and not marked
    // streaming.
    if (!NT_SUCCESS(startStatus)) return startStatus;
    // Interfaces are selected before streaming is marked, and StopStreaming undoes the two in the
    // reverse order.
    if (usb != nullptr && usb->SelectsWhileStreaming()) usb->SelectAllInterfaces(true);
    if (usb != nullptr) usb->SetStreaming(true);
    return startStatus;
  }
  // Always logged. Without a UsbDevice, or when it is not streaming, nothing else happens, so a
  // second stop is only logged.
  void StopStreaming(bool force) override {
    log_.push_back(force ? "Transport.StopStreaming(forced)" : "Transport.StopStreaming");
    if (usb == nullptr || !usb->IsStreaming()) return;
    usb->SetStreaming(false);
    if (usb->SelectsWhileStreaming()) usb->SelectAllInterfaces(false);
  }
  // Keeps the callback and context so the test can call midiInput with midiContext to deliver
  // input.
  NTSTATUS StartMidiInput(MidiInputCallback* callback, PVOID context) override {
    log_.push_back("Transport.StartMidiInput");
    midiInput = callback;
    midiContext = context;
    return STATUS_SUCCESS;
  }
  void StopMidiInput() override { log_.push_back("Transport.StopMidiInput"); }
  LONG GetMidiOutInFlight() override { return inFlight; }
  // The cable goes into the high nibble of byte 0, ORed with packet[0]: cable 1 with byte 0x09 is
  // sent as 0x19. Each call is recorded whatever appendAnswer says.
  NTSTATUS AppendMidiPacket(const UCHAR packet[4], ULONG cable) override {
    sent.push_back({static_cast<UCHAR>(cable << 4 | packet[0]), packet[1], packet[2], packet[3]});
    return appendAnswer;
  }
  // Only counts flushes; sent packets stay in `sent`.
  NTSTATUS FlushMidiOut() override {
    flushes++;
    return STATUS_SUCCESS;
  }

  // Delivers one captured packet as the ring's capture completion would.
  void Capture(ULONG startFrame, ULONG samples, ULONG segment, PVOID data, ULONG flags = 0, ULONG renderSamples = 0) {
    // Calls the capture callback and context kept by the last start, with a final argument of 0.
    callbacks.CaptureData(callbacks.CaptureContext, startFrame, samples, segment, data, flags, renderSamples, 0);
  }

  UsbDevice* usb = nullptr;
  NTSTATUS startStatus = STATUS_SUCCESS;
  // Runs as a start goes out, before its answer is taken from `startStatus`.
  std::function<void()> onStart;
  StreamCallbacks callbacks{};
  std::vector<LONGLONG> startTimes;
  MidiInputCallback* midiInput = nullptr;
  PVOID midiContext = nullptr;
  LONG inFlight = 0;
  // A non-negative value, so NT_SUCCESS treats it as success by default.
  NTSTATUS appendAnswer = 1;
  std::vector<std::array<UCHAR, 4>> sent;  // USB-MIDI event packets, cable in byte 0
  ULONG flushes = 0;

 private:
  CallLog& log_;
};

// The engine as the device model reaches it, for tests of the model's own decisions.
class FakeEngine : public IStreamingEngine {
 public:
  // The stream buffer and port manager write to the same log as the engine. The descriptor heads
  // carry their own length and type, and the configuration's wTotalLength is its own size, so no
  // interface follows it.
  explicit FakeEngine(CallLog& log) : buffer(log), midi(log), log_(log) {
    deviceDescriptorHead.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
    deviceDescriptorHead.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    configurationHead.bLength = configurationHead.wTotalLength = sizeof(USB_CONFIGURATION_DESCRIPTOR);
    configurationHead.bDescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
  }

  bool IsStreaming() override { return streaming; }
  // Logged with both arguments; the rate is not applied to the buffer.
  NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) override {
    log_.push_back(Text("Engine.SetSampleRate", {configurationId, rateIndex}));
    return setSampleRateStatus;
  }
  ULONG GetCallbackDelay() override { return callbackDelay; }
  NTSTATUS GetExtensionBlock(PVOID, PVOID) override { return STATUS_SUCCESS; }
  NTSTATUS SetExtensionBlock(PVOID, PVOID) override { return STATUS_SUCCESS; }
  // Logs the decimal flag and always answers 1, 2, 3, 0.
  NTSTATUS GetFirmwareVersion(BOOLEAN decimal, ULONG* a, ULONG* b, ULONG* c, ULONG* d) override {
    log_.push_back(Text("Engine.GetFirmwareVersion", {decimal}));
    *a = 1;
    *b = 2;
    *c = 3;
    *d = 0;
    return STATUS_SUCCESS;
  }
  void SetMidiRoute(ULONG renderPort, ULONG capturePort, bool on) override {
    log_.push_back(Text("Engine.SetMidiRoute", {renderPort, capturePort, on}));
  }
  // Logged with product type, settle delay and interface number, so the model's choice of each can
  // be checked.
  NTSTATUS Open(ULONG productType, ULONG settleDelayMs, ULONG audioControlInterface) override {
    log_.push_back(Text("Engine.Open", {productType, settleDelayMs, audioControlInterface}));
    return openStatus;
  }
  NTSTATUS Configure(ULONG audioControlInterface, ULONG audioConfiguration) override {
    log_.push_back(Text("Engine.Configure", {audioControlInterface, audioConfiguration}));
    return configureStatus;
  }
  // onStop runs after the log entry and before Stop returns.
  void Stop(ULONG reason) override {
    log_.push_back(Text("Engine.Stop", {reason}));
    if (onStop) onStop();
  }
  void SetCallbackDelay(ULONG ms) override { callbackDelay = ms; }
  // Locked state and rate are written even when clockStatus is a failure.
  NTSTATUS GetExternalClock(BOOLEAN* locked, ULONG* rate) override {
    *locked = clockLocked;
    *rate = clockRate;
    return clockStatus;
  }
  void GetUsbLatencies(ULONG rate, ULONG* input, ULONG* output) override {
    log_.push_back(Text("Engine.GetUsbLatencies", {rate}));
    *input = usbInputLatency;
    *output = usbOutputLatency;
  }
  // Copies deviceRates into pool memory under the engine's rate-list tag, and ownership passes to
  // the caller. An empty deviceRates gives null and 0 with nothing allocated.
  void BuildDeviceRateList(ULONG** rates, ULONG* count) override {
    log_.push_back("Engine.BuildDeviceRateList");
    *rates = nullptr;
    *count = 0;
    if (deviceRates.empty()) return;
    *rates = static_cast<ULONG*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, deviceRates.size() * sizeof(ULONG), IStreamingEngine::RateListTag));
    for (size_t i = 0; i < deviceRates.size(); ++i) (*rates)[i] = deviceRates[i];
    *count = static_cast<ULONG>(deviceRates.size());
  }
  NTSTATUS SelectConfigurationIndex(ULONG index) override {
    log_.push_back(Text("Engine.SelectConfigurationIndex", {index}));
    return selectConfigurationStatus;
  }
  // Both parts are members, so they live exactly as long as the engine.
  DeviceStreamBuffer* GetStreamBuffer() override { return &buffer; }
  MidiPortManager* GetMidiPortManager() override { return &midi; }
  // Always reports audio present and MIDI absent, whatever the parser holds.
  NTSTATUS QueryStreamingFunctions(BOOLEAN* audioPresent, BOOLEAN* midiPresent) override {
    *audioPresent = TRUE;
    *midiPresent = FALSE;
    return STATUS_SUCCESS;
  }
  const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor() override { return deviceDescriptor; }
  const USB_CONFIGURATION_DESCRIPTOR* GetConfigurationDescriptor() override { return configurationDescriptor; }
  // Goes through the test's reader with its context; without one every index gives null.
  PUCHAR GetStringDescriptor(UCHAR index, PULONG returnedBytes) override {
    return stringReader != nullptr ? stringReader(stringReaderContext, index, returnedBytes) : nullptr;
  }
  BOOLEAN GetUsbFlag() override { return TRUE; }
  ULONG GetMeasuredRate() override { return measuredRate; }

  FakeStreamBuffer buffer;
  FakeMidiPortManager midi;
  bool streaming = false;
  std::function<void()> onStop;  // runs inside Stop, as work that runs meanwhile would
  // SetCallbackDelay overwrites this, so GetCallbackDelay returns the last value set.
  ULONG callbackDelay = 3;
  NTSTATUS setSampleRateStatus = STATUS_SUCCESS;
  NTSTATUS openStatus = STATUS_SUCCESS;
  NTSTATUS configureStatus = STATUS_SUCCESS;
  NTSTATUS selectConfigurationStatus = STATUS_SUCCESS;
  NTSTATUS clockStatus = STATUS_SUCCESS;
  BOOLEAN clockLocked = TRUE;
  ULONG clockRate = 48000;
  ULONG measuredRate = 48000;
  ULONG usbInputLatency = 0;
  ULONG usbOutputLatency = 0;
  std::vector<ULONG> deviceRates;
  // What the USB layer would read from the device; by default heads without functions.
  USB_DEVICE_DESCRIPTOR deviceDescriptorHead{};
  USB_CONFIGURATION_DESCRIPTOR configurationHead{};
  // Default to the heads above; a test may point them at other descriptors.
  const USB_DEVICE_DESCRIPTOR* deviceDescriptor = &deviceDescriptorHead;
  const USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor = &configurationHead;
  StringDescriptorReader stringReader = nullptr;
  PVOID stringReaderContext = nullptr;

 private:
  CallLog& log_;
};

// A parser over records the test fills as the descriptors would: its setters write into them, as the
// parser's do. It stands in for the parser in every operation the device model calls, the direct
// ones included, and never walks descriptors. Created in pool memory: the device model owns and
// deletes it.
class FakeParser : public USBDescParser {
 public:
  // Holds the audio and MIDI records the test assigns. Each setter writes into the record as the
  // real parser does and logs its count or value.
  explicit FakeParser(CallLog& log) : log_(log) {}
  // Deletes both records, so a test hands ownership of any record it assigns.
  ~FakeParser() override {
    delete audio;
    delete midi;
  }

  // False until Attach succeeds or the test sets `valid`.
  bool IsValid() override { return valid; }
  PCWSTR GetManufacturerName() override { return u"Orvanta"; }
  PCWSTR GetProductName() override { return u"Kestrel USB"; }
  PCWSTR GetSerialNumber() override { return u""; }
  bool HasAudio() override { return audio != nullptr; }
  AudioStreamerConfiguration* GetAudioConfiguration() override { return audio; }
  // Every granularity query answers 16, whatever the configuration.
  ULONG GetMaxBufferGranularity() override { return 16; }
  ULONG GetBufferGranularity(ULONG) override { return 16; }
  ULONG GetRateCount() override { return static_cast<ULONG>(discreteRates.size()); }
  // Positions past the list answer 0.
  ULONG GetRateAt(ULONG index) override { return index < discreteRates.size() ? discreteRates[index] : 0; }
  // Without an audio record the rate, frame, granularity, pin and channel setters answer
  // STATUS_INVALID_PARAMETER. The format setters and SetDefaultFFFFWord answer STATUS_UNSUCCESSFUL
  // instead.
  NTSTATUS SetRates(ULONG count, const ULONG* rates) override {
    Note("Parser.SetRates", count);
    return audio != nullptr ? audio->SetRates(count, rates) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetMaxFramesPerRate(ULONG count, const LONG* values) override {
    Note("Parser.SetMaxFramesPerRate", count);
    return audio != nullptr ? audio->SetFramesPerPacket(count, values) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetBufferGranularity(ULONG count, const LONG* values) override {
    Note("Parser.SetBufferGranularity", count);
    return audio != nullptr ? audio->SetBufferGranularity(count, values) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetBufferGranularity2(ULONG count, const LONG* values) override {
    Note("Parser.SetBufferGranularity2", count);
    return audio != nullptr ? audio->SetSecondBufferGranularity(count, values) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetCapturePins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                          const GUID* const* guids) override {
    Note("Parser.SetCapturePins", count);
    return audio != nullptr ? audio->SetPins(StreamDirection::Capture, count, layout, names, guids)
                            : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetRenderPins(ULONG count, const PinLayout* layout, const PCWSTR* names, const GUID* const* guids) override {
    Note("Parser.SetRenderPins", count);
    return audio != nullptr ? audio->SetPins(StreamDirection::Render, count, layout, names, guids)
                            : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetCaptureChannelNames(ULONG count, const PCWSTR* names) override {
    Note("Parser.SetCaptureChannelNames", count);
    return audio != nullptr ? audio->SetChannelNames(StreamDirection::Capture, count, names) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetCaptureChannelGroups(ULONG count, const LONG* values) override {
    Note("Parser.SetCaptureChannelGroups", count);
    return audio != nullptr ? audio->SetGroupCodes(StreamDirection::Capture, count, values) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetRenderChannelNames(ULONG count, const PCWSTR* names) override {
    Note("Parser.SetRenderChannelNames", count);
    return audio != nullptr ? audio->SetChannelNames(StreamDirection::Render, count, names) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetRenderChannelGroups(ULONG count, const LONG* values) override {
    Note("Parser.SetRenderChannelGroups", count);
    return audio != nullptr ? audio->SetGroupCodes(StreamDirection::Render, count, values) : STATUS_INVALID_PARAMETER;
  }
  // Logs the word itself rather than a count; the 2048 and FFFF setters do the same.
  NTSTATUS SetDefault512Word(ULONG value) override {
    Note("Parser.SetDefault512Word", value);
    if (audio == nullptr) return STATUS_INVALID_PARAMETER;
    audio->SetMinBufferFrames(value);
    return STATUS_SUCCESS;
  }
  NTSTATUS SetDefault2048Word(ULONG value) override {
    Note("Parser.SetDefault2048Word", value);
    if (audio == nullptr) return STATUS_INVALID_PARAMETER;
    audio->SetMaxBufferFrames(value);
    return STATUS_SUCCESS;
  }
  NTSTATUS SetDefaultFFFFWord(ULONG value) override {
    Note("Parser.SetDefaultFFFFWord", value);
    if (audio == nullptr) return STATUS_UNSUCCESSFUL;
    audio->SetFormatWord(value);
    return STATUS_SUCCESS;
  }
  NTSTATUS SetCaptureFormats(ULONG count, const StreamSegment* segments) override {
    Note("Parser.SetCaptureFormats", count);
    return audio != nullptr ? audio->SetSegments(StreamDirection::Capture, count, segments) : STATUS_UNSUCCESSFUL;
  }
  NTSTATUS SetRenderFormats(ULONG count, const StreamSegment* segments) override {
    Note("Parser.SetRenderFormats", count);
    return audio != nullptr ? audio->SetSegments(StreamDirection::Render, count, segments) : STATUS_UNSUCCESSFUL;
  }
  bool HasMidi() override { return midi != nullptr; }
  MidiStreamerConfiguration* GetMidiConfiguration() override { return midi; }
  NTSTATUS SetMidiRenderPortNames(ULONG count, const PCWSTR* names) override {
    Note("Parser.SetMidiRenderPortNames", count);
    return midi != nullptr ? midi->SetRenderPorts(count, names) : STATUS_INVALID_PARAMETER;
  }
  NTSTATUS SetMidiCapturePortNames(ULONG count, const PCWSTR* names, ULONG spyCount, const PCWSTR* spyNames) override {
    Note("Parser.SetMidiCapturePortNames", count);
    if (midi == nullptr) return STATUS_INVALID_PARAMETER;
    // With spy ports on and no spy names given, the render ports' names are the spy names.
    const ULONG spies = spyCount == 0 ? midi->Block().NumRenderPorts : spyCount;
    return midi->SetCapturePorts(count, names, spies, spyCount == 0 ? midi->Block().RenderPortNames : spyNames);
  }
  // These five setters only log and succeed; nothing is kept, so the records never see groups,
  // limits or hidden ports.
  NTSTATUS SetMidiRenderPortGroups(ULONG count, const LONG*) override { return Note("Parser.SetMidiRenderPortGroups", count); }
  NTSTATUS SetMidiCapturePortGroups(ULONG count, const LONG*) override { return Note("Parser.SetMidiCapturePortGroups", count); }
  NTSTATUS SetMidiRenderPortLimits(ULONG count, const ULONG*) override { return Note("Parser.SetMidiRenderPortLimits", count); }
  NTSTATUS HideMidiRenderPorts(ULONG count, const ULONG*) override { return Note("Parser.HideMidiRenderPorts", count); }
  NTSTATUS HideMidiCapturePorts(ULONG count, const ULONG*) override { return Note("Parser.HideMidiCapturePorts", count); }
  void DumpConfigurations() override { log_.push_back("Parser.DumpConfigurations"); }

  // Logs the configuration byte count, whether a reader was given, and the spy flag.
  NTSTATUS Attach(const USB_DEVICE_DESCRIPTOR*, const USB_CONFIGURATION_DESCRIPTOR*, ULONG configurationBytes,
                  StringDescriptorReader reader, PVOID, bool spyPorts) override {
    log_.push_back(Text("Parser.Attach", {configurationBytes, reader != nullptr, spyPorts}));
    // A failed attach leaves the parser invalid, so the vendor and product ids read 0.
    valid = NT_SUCCESS(attachStatus);
    return attachStatus;
  }
  NTSTATUS SelectAudioConfiguration(ULONG index) override {
    log_.push_back(Text("Parser.SelectAudioConfiguration", {index}));
    // Only index 0 succeeds, and only with an audio record.
    return audio != nullptr && index == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
  ULONG GetCurrentAudioConfiguration() override { return 0; }
  // Audio configurations come from audioConfigurations; every other kind counts 1.
  ULONG CountConfigurations(ULONG kind) override { return kind == ParserKindAudio ? audioConfigurations : 1; }
  // The ids are fixed while the parser is valid and 0 otherwise.
  ULONG GetVendorId() override { return valid ? 0x3A0F : 0; }
  ULONG GetProductId() override { return valid ? 0x0101 : 0; }
  // Every configuration reports interface 2, so Engine.Open and Engine.Configure log 2.
  ULONG GetAudioControlInterfaceNumber(ULONG) override { return 2; }
  ULONG GetUacVersion(ULONG) override { return uacVersion; }
  ULONG GetBitResolution(ULONG) override { return 24; }
  bool HasFeedbackEndpoint(ULONG) override { return feedbackEndpoint; }
  ParserRecord GetParserRecord(ULONG, ULONG) override { return parserRecord; }
  // Copies at most `room` settings and returns how many: three settings with room 2 copy the first
  // two and return 2.
  ULONG GetStreamInterfaces(ULONG, StreamInterfaceSetting* interfaces, ULONG room) override {
    const ULONG count = std::min(room, static_cast<ULONG>(streams.size()));
    std::copy_n(streams.begin(), count, interfaces);
    return count;
  }

  AudioStreamerConfiguration* audio = nullptr;
  MidiStreamerConfiguration* midi = nullptr;
  bool valid = false;
  ULONG uacVersion = 2;
  ULONG audioConfigurations = 1;
  std::vector<ULONG> discreteRates;
  bool feedbackEndpoint = false;
  // The answer GetParserRecord gives for every argument.
  ParserRecord parserRecord{-1, 0, -1, 0};
  std::vector<StreamInterfaceSetting> streams;
  NTSTATUS attachStatus = STATUS_SUCCESS;

 private:
  // Always succeeds, which is what the log-only setters answer.
  NTSTATUS Note(const char* name, ULONG value) {
    log_.push_back(Text(name, {value}));
    return STATUS_SUCCESS;
  }

  CallLog& log_;
};

// Logs each event the model raises. The clock selection is not logged, only sync state and rate.
class RecordingOwner : public DeviceEventSink {
 public:
  explicit RecordingOwner(CallLog& log) : log_(log) {}

  void RaiseDeviceEvent(const ClockSelectionRecord&, LONG syncState, ULONG rate) override {
    // Both overloads log under "Owner.RaiseDeviceEvent", so CallsTo with that prefix counts both
    // kinds.
    log_.push_back(Text("Owner.RaiseDeviceEvent", {syncState, rate}));
  }
  void RebuildAudioFilterFactories() override { log_.push_back("Owner.RebuildAudioFilterFactories"); }
  void RaiseDeviceEvent() override { log_.push_back("Owner.RaiseDeviceEvent"); }
  void RaiseExtensionEvent() override { log_.push_back("Owner.RaiseExtensionEvent"); }

 private:
  CallLog& log_;
};

}  // namespace DeviceModelDoubles

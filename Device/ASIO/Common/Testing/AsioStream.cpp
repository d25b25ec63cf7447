/*
 * Runs one ASIO stream on a driver for tests: StreamAsio sets the rate, creates buffers with this
 * file's callbacks, starts and stops the driver in lock-step with simulated time, then disposes
 * the buffers. The callbacks reach the stream through the file-level pointer `running`, so one
 * stream runs at a time and only inside StreamAsio. Each switch checks that indexes alternate,
 * positions match the frames served and stamps rise, keeps the input samples and writes the test
 * signal to the outputs. The captured input is then compared with what was written, and
 * DescribeStream renders the result as text.
 */
#include "Device/ASIO/Common/Testing/AsioStream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

namespace AsioTesting {

namespace {

using Host = AsioTestHost;

// The running stream, as the switch thread sees it through the callbacks.
struct Stream {
  IASIO* driver = nullptr;
  Platform::Usb::SimulatedDevice* device = nullptr;
  // The device's received frame count at the first switch, subtracted at the end to give the
  // frames from that switch on.
  ULONGLONG firstReceived = 0;
  AsioStreamOptions options;
  std::vector<ASIOBufferInfo> buffers;
  std::mutex lock;
  AsioStreamResult result;
  std::vector<ULONG> captured;  // frames of every input, as they came in
  ULONGLONG written = 0;        // signal frames sent out
};
// Points at the local Stream of the StreamAsio call in progress; null outside it.
Stream* running = nullptr;

// Frames the simulated device took in on its render endpoint.
ULONGLONG Received(Platform::Usb::SimulatedDevice& device) {
  return device.ReceivedAudio(Platform::Usb::KestrelRenderEndpoint).frames;
}

// Rebuilds the 64-bit value from ASIO's hi and lo halves.
ULONGLONG Join(ULONG hi, ULONG lo) { return (static_cast<ULONGLONG>(hi) << 32) | lo; }

// Keeps input half `index`, writes the signal's next frames into output half `index`.
void Serve(LONG index, const ASIOSamples& position, const ASIOTimeStamp& stamp) {
  Stream& stream = *running;
  std::lock_guard guard(stream.lock);
  AsioStreamResult& result = stream.result;
  const ULONGLONG frames = static_cast<ULONGLONG>(stream.options.bufferSize);
  const ULONGLONG nanoseconds = Join(stamp.hi, stamp.lo);
  // Switch n must use half n mod 2, so the third switch (switches 2) expects index 0.
  if (index != static_cast<LONG>(result.switches % 2)) ++result.indexBreaks;
  result.lastPosition = Join(position.hi, position.lo);
  // With 256-frame buffers the fourth switch must report position 768, the frames already served.
  if (result.lastPosition != result.switches * frames) ++result.positionBreaks;
  // Snapshots the device count at the first switch only.
  if (stream.device != nullptr && result.switches == 0) stream.firstReceived = Received(*stream.device);
  // The first stamp has nothing to compare with; every later one must exceed the one before.
  if (result.switches == 0) {
    result.firstStamp = nanoseconds;
  } else if (nanoseconds <= result.lastStamp) {
    ++result.stampsNotRising;
  }
  result.lastStamp = nanoseconds;
  ++result.switches;
  // Any non-zero index selects the second half.
  const auto half = static_cast<size_t>(index != 0);
  const ULONG inputs = stream.options.inputs;
  // Captured samples are stored frame by frame, each frame holding every input in channel order.
  for (ULONGLONG f = 0; f < frames; ++f) {
    for (ULONG c = 0; c < inputs; ++c)
      stream.captured.push_back(static_cast<const ULONG*>(stream.buffers[c].buffers[half])[f]);
  }
  // Output buffers follow the inputs in stream.buffers, so output c sits at inputs + c.
  for (ULONG c = 0; c < stream.options.outputs; ++c) {
    auto* samples = static_cast<ULONG*>(stream.buffers[inputs + c].buffers[half]);
    // Indexed by the running frame count, the signal continues across switches instead of
    // restarting with each buffer.
    for (ULONGLONG f = 0; f < frames; ++f) samples[f] = Host::Sample(stream.written + f, c) << 8;
  }
  stream.written += frames;
}

// The plain callback has no time info, so it asks the driver for the position and stamp.
void BufferSwitch(LONG index, ASIOBool) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  running->driver->getSamplePosition(&position, &stamp);
  Serve(index, position, stamp);
  if (running->options.outputReady) running->driver->outputReady();
}

// Counts the time-info switches on top of the checks Serve makes, and hands the host's record
// back.
ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool) {
  Serve(index, time->timeInfo.samplePosition, time->timeInfo.systemTime);
  {
    std::lock_guard guard(running->lock);
    ++running->result.timeInfoSwitches;
  }
  if (running->options.outputReady) running->driver->outputReady();
  return time;
}

void SampleRateDidChange(ASIOSampleRate) {}

// A host that keeps its buffers as they are: a size change is answered 0, so the driver asks for a
// reset instead.
LONG AsioMessage(LONG selector, LONG value, void*, double*) {
  // Every selector is counted, even those answered 0.
  std::lock_guard guard(running->lock);
  ++running->result.messages[selector];
  switch (selector) {
    // kAsioBufferSizeChange is not among these, so the driver is told it is unsupported.
    case kAsioSelectorSupported:
      return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioSupportsTimeInfo ||
                     value == kAsioLatenciesChanged
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioSupportsTimeInfo:
      return running->options.timeInfo ? 1 : 0;
    case kAsioResetRequest:
    case kAsioLatenciesChanged:
      return 1;
    default:
      return 0;
  }
}

// In ASIOCallbacks' field order: bufferSwitch, sampleRateDidChange, asioMessage,
// bufferSwitchTimeInfo.
ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

// The attribute lets the compiler check the arguments against the format.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // vsnprintf reports the full length it wanted, so longer text is cut to the 255 bytes that fit;
  // an error or empty result appends nothing.
  if (length > 0) text.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

// Unknown selectors answer null, and DescribeStream prints their number instead.
const char* SelectorName(LONG selector) {
  switch (selector) {
    case kAsioSelectorSupported:
      return "kAsioSelectorSupported";
    case kAsioEngineVersion:
      return "kAsioEngineVersion";
    case kAsioResetRequest:
      return "kAsioResetRequest";
    case kAsioBufferSizeChange:
      return "kAsioBufferSizeChange";
    case kAsioResyncRequest:
      return "kAsioResyncRequest";
    case kAsioLatenciesChanged:
      return "kAsioLatenciesChanged";
    case kAsioSupportsTimeInfo:
      return "kAsioSupportsTimeInfo";
    case kAsioSupportsTimeCode:
      return "kAsioSupportsTimeCode";
    case kAsioOverload:
      return "kAsioOverload";
    default:
      return nullptr;
  }
}

const char* Answer(ASIOError error) {
  switch (error) {
    case ASE_OK:
      return "ok";
    case ASE_NotPresent:
      return "not present";
    case ASE_HWMalfunction:
      return "hardware malfunction";
    case ASE_InvalidParameter:
      return "invalid parameter";
    case ASE_InvalidMode:
      return "invalid mode";
    case ASE_NoClock:
      return "no clock";
    case ASE_NoMemory:
      return "no memory";
    default:
      return "error";
  }
}

}  // namespace

AsioStreamResult StreamAsio(IASIO* driver, Platform::Usb::SimulatedDevice* device, const AsioStreamOptions& options) {
  Stream stream;
  stream.driver = driver;
  stream.device = device;
  stream.options = options;
  running = &stream;
  AsioStreamResult& result = stream.result;
  ASIOSampleRate rate = 0;
  // The rate is set only when it cannot be read or differs from the one asked for.
  if (driver->getSampleRate(&rate) != ASE_OK || rate != options.sampleRate)
    result.rateSet = driver->setSampleRate(options.sampleRate);
  if (result.rateSet != ASE_OK) {
    // Clears the pointer before returning so that it never outlives the local stream.
    running = nullptr;
    return result;
  }
  // Inputs come first, then outputs, with output channels counted from 0 again: 2 in and 2 out
  // give in 0, in 1, out 0, out 1.
  for (ULONG c = 0; c < options.inputs + options.outputs; ++c) {
    const bool input = c < options.inputs;
    stream.buffers.push_back({input ? ASIOTrue : ASIOFalse, static_cast<LONG>(input ? c : c - options.inputs), {}});
  }
  // Loopback is turned on and the count zeroed before buffers exist, so every frame sent is
  // counted.
  if (device != nullptr) {
    device->SetLoopback(true);
    device->ResetReceivedAudio();
  }
  result.created = driver->createBuffers(stream.buffers.data(), static_cast<LONG>(stream.buffers.size()),
                                         options.bufferSize, &Callbacks);
  if (result.created == ASE_OK) {
    driver->getLatencies(&result.inputLatency, &result.outputLatency);
    // From the start on, time moves only while the switch thread (and every other) waits: the
    // device cannot run ahead of a thread the machine is slow to schedule. Requests that wait for
    // the device (start, stop) run while time moves in that lock-step.
    Platform::Kernel::StopExecution();
    Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Threaded);
    Platform::Kernel::Testing::RunInLockStep([&] { result.started = driver->start(); });
    if (result.started == ASE_OK) {
      // Advances simulated time by the stream's length, with the switch thread running in
      // lock-step.
      Platform::Kernel::Testing::StepMilliseconds(options.milliseconds);
      // Every thread is idle: the last switch has been served.
      if (device != nullptr) {
        std::lock_guard guard(stream.lock);
        // Without a switch firstReceived was never taken, so the difference is left alone.
        if (result.switches != 0) result.deviceFramesBetween = Received(*device) - stream.firstReceived;
      }
      Platform::Kernel::Testing::RunInLockStep([&] { result.stopped = driver->stop(); });
    }
    // Returns to pumped execution whether or not start succeeded.
    Platform::Kernel::StopExecution();
    Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
  }
  // Buffers are disposed only when they were created.
  if (result.created == ASE_OK) driver->disposeBuffers();
  if (device != nullptr) {
    // Read before loopback is switched off, after the stream has stopped.
    result.deviceFrames = Received(*device);
    device->SetLoopback(false);
  }
  // Cleared before the comparison; no callback runs after stop and disposal.
  running = nullptr;
  // Runs even when nothing streamed, then on an empty capture.
  result.loop = Host::Compare(stream.captured, stream.written, options.inputs, options.outputs);
  return result;
}

// Each failed stage ends the text early, since the lines after it would describe a stream that
// never ran.
std::string DescribeStream(const AsioStreamOptions& options, const AsioStreamResult& result) {
  std::string text;
  if (result.rateSet != ASE_OK) {
    Append(text, "  setSampleRate(%.0f Hz) refused: %s; nothing streamed\n", options.sampleRate, Answer(result.rateSet));
    return text;
  }
  Append(text,
         "streaming %.3g s at %.0f Hz, %ld frames, %u inputs and %u outputs, "
         "%s%s\n",
         static_cast<double>(options.milliseconds) / 1000.0, options.sampleRate, static_cast<long>(options.bufferSize),
         options.inputs, options.outputs, options.timeInfo ? "time info" : "bufferSwitch",
         options.outputReady ? " with outputReady" : "");
  if (result.created != ASE_OK || result.started != ASE_OK) {
    Append(text, "  createBuffers: %s, start: %s\n", Answer(result.created), Answer(result.started));
    return text;
  }
  const double seconds = static_cast<double>(options.milliseconds) / 1000.0;
  // At 48000 Hz with 256-frame buffers one second gives about 187.5 switches per second.
  Append(text, "  switches: %llu (%.1f per second, %llu with time info)\n",
         static_cast<unsigned long long>(result.switches), static_cast<double>(result.switches) / seconds,
         static_cast<unsigned long long>(result.timeInfoSwitches));
  Append(text,
         "  indexes out of turn: %llu; positions off: %llu; time stamps not "
         "rising: %llu\n",
         static_cast<unsigned long long>(result.indexBreaks), static_cast<unsigned long long>(result.positionBreaks),
         static_cast<unsigned long long>(result.stampsNotRising));
  Append(text, "  latencies: input %ld, output %ld frames\n", static_cast<long>(result.inputLatency),
         static_cast<long>(result.outputLatency));
  Append(text,
         "  position: %llu frames at the last switch; the device received "
         "%llu, %llu of them from the first switch on\n",
         static_cast<unsigned long long>(result.lastPosition), static_cast<unsigned long long>(result.deviceFrames),
         static_cast<unsigned long long>(result.deviceFramesBetween));
  text += "  messages:";
  for (const auto& [selector, count] : result.messages) {
    const char* name = SelectorName(selector);
    if (name != nullptr) {
      Append(text, " %s x%lu", name, static_cast<unsigned long>(count));
    } else {
      Append(text, " selector %ld x%lu", static_cast<long>(selector), static_cast<unsigned long>(count));
    }
  }
  // Prints " none" when the host got no message at all.
  text += result.messages.empty() ? " none\n" : "\n";
  Append(text, "  loopback: latency %lld frames; %llu frames compared, %llu differ\n",
         static_cast<long long>(result.loop.Latency), static_cast<unsigned long long>(result.loop.FramesCompared),
         static_cast<unsigned long long>(result.loop.Mismatches));
  Append(text, "  stop: %s\n", Answer(result.stopped));
  return text;
}

// True only when all four stages succeeded; the loopback mismatches and the break counts are not
// weighed.
bool Streamed(const AsioStreamResult& result) {
  return result.rateSet == ASE_OK && result.created == ASE_OK && result.started == ASE_OK && result.stopped == ASE_OK;
}

}  // namespace AsioTesting

// An ASIO host streaming on a driver it has opened: 8 inputs and 4 outputs (or as many as asked), a
// known 24-bit signal out, every switch's index, position and time stamp checked, the inputs kept and
// compared with the signal (a looped-back device returns it after a fixed latency), the driver's
// messages counted.
//
// The host's preparation runs with the kernel pumped in virtual time; for the stream the kernel
// goes on its threads and the clock moves a millisecond at a time, each step waiting until every
// thread is idle again, so each switch is served before time moves on, however slow the machine.
#pragma once

#include <map>
#include <string>

#include "Device/Streaming/KernelStreaming/Testing/AsioTestHost.h"
#include "Platform/Asio/Asio.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"

namespace AsioTesting {

struct AsioStreamOptions {
  LONG bufferSize = 256;
  ASIOSampleRate sampleRate = 48000.0;
  bool outputReady = false;  // the host reports each half done itself
  bool timeInfo = false;     // the host asks for bufferSwitchTimeInfo
  LONGLONG milliseconds = 1000;
  ULONG inputs = AsioTestHost::Inputs;  // channels streamed, from each direction's first
  ULONG outputs = AsioTestHost::Outputs;
};

struct AsioStreamResult {
  ASIOError rateSet = ASE_OK;
  ASIOError created = ASE_NotPresent;
  ASIOError started = ASE_NotPresent;
  ASIOError stopped = ASE_NotPresent;
  LONG inputLatency = 0;
  LONG outputLatency = 0;
  ULONGLONG switches = 0;
  ULONGLONG timeInfoSwitches = 0;  // of them, served through bufferSwitchTimeInfo
  ULONGLONG indexBreaks = 0;       // indexes other than 0, 1, 0, ... in turn
  ULONGLONG positionBreaks = 0;    // positions other than 0, one buffer, two buffers, ...
  ULONGLONG stampsNotRising = 0;   // time stamps not above the one before
  ULONGLONG firstStamp = 0;        // nanoseconds
  ULONGLONG lastStamp = 0;
  ULONGLONG lastPosition = 0;         // frames, of the last switch
  ULONGLONG deviceFrames = 0;         // frames the device's outputs received
  ULONGLONG deviceFramesBetween = 0;  // of them, from the first switch to the end of the last step
  std::map<LONG, ULONG> messages;     // asioMessage selectors the driver sent, and how often
  AsioTestHost::Comparison loop;
};

// Streams for `options.milliseconds` of virtual time on `driver` (after init), with `device` (may
// be null) looping its outputs back while it runs; nothing streams when the driver refuses the rate. Called with the kernel pumped in virtual time;
// it is pumped again on return. One stream at a time per process: the callbacks have no context but
// the running stream.
AsioStreamResult StreamAsio(IASIO* driver, Platform::Usb::SimulatedDevice* device, const AsioStreamOptions& options);

// What a host shows of the stream.
std::string DescribeStream(const AsioStreamOptions& options, const AsioStreamResult& result);

// The rate was taken and the stream ran.
bool Streamed(const AsioStreamResult& result);

}  // namespace AsioTesting

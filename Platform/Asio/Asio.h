// The ASIO driver interface, one header for drivers and hosts: IASIO with its operations in slot
// order, the host's callbacks, the records both sides exchange, the error codes, the sample types
// and the selectors of asioMessage and future, with the numbers the ASIO interface gives them.
//
// The interface's "long" is 32 bits on Windows whatever the process width, so it is LONG here;
// records keep the layout a Windows compiler gives them (checked below).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Com/Com.h"

using ASIOBool = LONG;
inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

using ASIOError = LONG;
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3F4847A0;  // answer of future for a selector it serves
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

using ASIOSampleRate = double;

// A 64-bit count split into two 32-bit halves.
struct ASIOSamples {
  ULONG hi;
  ULONG lo;
};
// Nanoseconds, split like ASIOSamples.
struct ASIOTimeStamp {
  ULONG hi;
  ULONG lo;
};

using ASIOSampleType = LONG;
inline constexpr ASIOSampleType ASIOSTInt16MSB = 0;
inline constexpr ASIOSampleType ASIOSTInt24MSB = 1;
inline constexpr ASIOSampleType ASIOSTInt32MSB = 2;
inline constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
inline constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
inline constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
inline constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
inline constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
inline constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
inline constexpr ASIOSampleType ASIOSTInt16LSB = 16;
inline constexpr ASIOSampleType ASIOSTInt24LSB = 17;
inline constexpr ASIOSampleType ASIOSTInt32LSB = 18;
inline constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
inline constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
inline constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
inline constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
inline constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
inline constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

struct ASIOClockSource {
  LONG index;
  LONG associatedChannel;  // -1 when the source belongs to no channel
  LONG associatedGroup;    // -1 when it belongs to no group
  ASIOBool isCurrentSource;
  char name[32];
};

struct ASIOChannelInfo {
  LONG channel;      // in: the channel number
  ASIOBool isInput;  // in: its direction
  ASIOBool isActive;
  LONG channelGroup;
  ASIOSampleType type;
  char name[32];
};

struct ASIOBufferInfo {
  ASIOBool isInput;  // in
  LONG channelNum;   // in
  void* buffers[2];  // out: the two halves
};

// asioMessage's `opt`-less selectors, asked by the driver of its host.
inline constexpr LONG kAsioSelectorSupported = 1;
inline constexpr LONG kAsioEngineVersion = 2;
inline constexpr LONG kAsioResetRequest = 3;
inline constexpr LONG kAsioBufferSizeChange = 4;
inline constexpr LONG kAsioResyncRequest = 5;
inline constexpr LONG kAsioLatenciesChanged = 6;
inline constexpr LONG kAsioSupportsTimeInfo = 7;
inline constexpr LONG kAsioSupportsTimeCode = 8;
inline constexpr LONG kAsioMMCCommand = 9;
inline constexpr LONG kAsioSupportsInputMonitor = 10;
inline constexpr LONG kAsioSupportsInputGain = 11;
inline constexpr LONG kAsioSupportsInputMeter = 12;
inline constexpr LONG kAsioSupportsOutputGain = 13;
inline constexpr LONG kAsioSupportsOutputMeter = 14;
inline constexpr LONG kAsioOverload = 15;

// future's selectors, asked by the host of its driver.
inline constexpr LONG kAsioEnableTimeCodeRead = 1;
inline constexpr LONG kAsioDisableTimeCodeRead = 2;
inline constexpr LONG kAsioSetInputMonitor = 3;  // opt: ASIOInputMonitor*
inline constexpr LONG kAsioTransport = 4;
inline constexpr LONG kAsioSetInputGain = 5;
inline constexpr LONG kAsioGetInputMeter = 6;
inline constexpr LONG kAsioSetOutputGain = 7;
inline constexpr LONG kAsioGetOutputMeter = 8;
inline constexpr LONG kAsioCanInputMonitor = 9;
inline constexpr LONG kAsioCanTimeInfo = 10;
inline constexpr LONG kAsioCanTimeCode = 11;
inline constexpr LONG kAsioCanTransport = 12;
inline constexpr LONG kAsioCanInputGain = 13;
inline constexpr LONG kAsioCanInputMeter = 14;
inline constexpr LONG kAsioCanOutputGain = 15;
inline constexpr LONG kAsioCanOutputMeter = 16;

// AsioTimeInfo flags.
inline constexpr ULONG kSystemTimeValid = 1;
inline constexpr ULONG kSamplePositionValid = 2;
inline constexpr ULONG kSampleRateValid = 4;
inline constexpr ULONG kSpeedValid = 8;
inline constexpr ULONG kSampleRateChanged = 16;
inline constexpr ULONG kClockSourceChanged = 32;

// ASIOTimeCode flags.
inline constexpr ULONG kTcValid = 1;
inline constexpr ULONG kTcRunning = 2;
inline constexpr ULONG kTcReverse = 4;
inline constexpr ULONG kTcOnspeed = 8;
inline constexpr ULONG kTcStill = 16;
inline constexpr ULONG kTcSpeedValid = 0x100;

struct AsioTimeInfo {
  double speed;  // 1.0 is normal speed
  ASIOTimeStamp systemTime;
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  ULONG flags;
  char reserved[12];
};

struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  ULONG flags;
  char future[64];
};

struct ASIOTime {
  LONG reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};

// The record of kAsioSetInputMonitor.
struct ASIOInputMonitor {
  LONG input;   // -1: all inputs
  LONG output;  // the output it is monitored on
  LONG gain;    // 0x20000000 is unity (0 dB), 0x7FFFFFFF +12 dB
  ASIOBool state;
  LONG pan;  // 0 left, 0x7FFFFFFF right
};

// The host's side, given to createBuffers; the driver calls these from its own threads.
struct ASIOCallbacks {
  void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate sRate);
  LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

// The driver's interface, after IUnknown's three operations, in this slot order.
struct IASIO : IUnknown {
  virtual ASIOBool init(void* sysHandle) = 0;
  virtual void getDriverName(char* name) = 0;  // at most 32 bytes with the terminator
  virtual LONG getDriverVersion() = 0;
  virtual void getErrorMessage(char* string) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) = 0;
  virtual ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) = 0;
  virtual ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) = 0;
  virtual ASIOError setClockSource(LONG reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                  ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(LONG selector, void* opt) = 0;
  virtual ASIOError outputReady() = 0;

 protected:
  ~IASIO() = default;
};

static_assert(sizeof(ASIOSamples) == 8 && sizeof(ASIOTimeStamp) == 8);
static_assert(sizeof(ASIOClockSource) == 48);
static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void*));
static_assert(sizeof(AsioTimeInfo) == 48 && offsetof(AsioTimeInfo, flags) == 32);
static_assert(sizeof(ASIOTimeCode) == 88 && offsetof(ASIOTimeCode, flags) == 16);
static_assert(sizeof(ASIOTime) == 152 && offsetof(ASIOTime, timeInfo) == 16 && offsetof(ASIOTime, timeCode) == 64);
static_assert(sizeof(ASIOInputMonitor) == 20);

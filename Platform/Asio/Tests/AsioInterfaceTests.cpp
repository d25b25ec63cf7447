/*
 * Checks the ASIO header against the interface's binary form. A recording driver implements every
 * operation, each call goes through a raw table slot instead of by name, and the name the driver
 * records shows which operation sits in that slot. A second test compares error codes, a sample
 * type, selectors and flag combinations with their literal numbers. A renumbered constant, or a
 * virtual operation that is reordered, added or removed, therefore fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Asio/Asio.h"

namespace {

// Answers every operation by recording its name, so a call through a raw slot shows which
// operation sits there.
class RecordingDriver final : public IASIO {
 public:
  // This is cleared before each slot call, so a slot whose function records nothing leaves it
  // empty and fails the comparison.
  std::string called;

  HRESULT QueryInterface(REFIID, void**) override { return Record("QueryInterface", S_OK); }
  ULONG AddRef() override { return Record("AddRef", 1u); }
  ULONG Release() override { return Record("Release", 1u); }
  ASIOBool init(void*) override { return Record("init", ASIOTrue); }
  // The two void operations assign directly, because Record needs an answer to return.
  void getDriverName(char*) override { called = "getDriverName"; }
  LONG getDriverVersion() override { return Record("getDriverVersion", 1); }
  void getErrorMessage(char*) override { called = "getErrorMessage"; }
  ASIOError start() override { return Record("start", ASE_OK); }
  ASIOError stop() override { return Record("stop", ASE_OK); }
  ASIOError getChannels(LONG*, LONG*) override { return Record("getChannels", ASE_OK); }
  ASIOError getLatencies(LONG*, LONG*) override { return Record("getLatencies", ASE_OK); }
  ASIOError getBufferSize(LONG*, LONG*, LONG*, LONG*) override { return Record("getBufferSize", ASE_OK); }
  ASIOError canSampleRate(ASIOSampleRate) override { return Record("canSampleRate", ASE_OK); }
  ASIOError getSampleRate(ASIOSampleRate*) override { return Record("getSampleRate", ASE_OK); }
  ASIOError setSampleRate(ASIOSampleRate) override { return Record("setSampleRate", ASE_OK); }
  ASIOError getClockSources(ASIOClockSource*, LONG*) override { return Record("getClockSources", ASE_OK); }
  ASIOError setClockSource(LONG) override { return Record("setClockSource", ASE_OK); }
  ASIOError getSamplePosition(ASIOSamples*, ASIOTimeStamp*) override { return Record("getSamplePosition", ASE_OK); }
  ASIOError getChannelInfo(ASIOChannelInfo*) override { return Record("getChannelInfo", ASE_OK); }
  ASIOError createBuffers(ASIOBufferInfo*, LONG, LONG, ASIOCallbacks*) override {
    return Record("createBuffers", ASE_OK);
  }
  ASIOError disposeBuffers() override { return Record("disposeBuffers", ASE_OK); }
  ASIOError controlPanel() override { return Record("controlPanel", ASE_OK); }
  ASIOError future(LONG, void*) override { return Record("future", ASE_OK); }
  ASIOError outputReady() override { return Record("outputReady", ASE_OK); }

 private:
  // Record stores the name and passes the answer through, so each non-void override is a single
  // expression of its own return type.
  template <typename T>
  T Record(const char* name, T answer) {
    called = name;
    return answer;
  }
};

// Calls slot `slot` of the object's table as a function of `this` alone (every operation's other
// arguments are ignored by the recorder, and extra registers are harmless in the calling
// convention).
void CallSlot(IASIO* driver, size_t slot) {
  // The object's first pointer-sized word points to its table of functions, and slot 0 is
  // QueryInterface.
  void** table = *reinterpret_cast<void***>(driver);
  // Every slot is called with only `this`, and whatever it returns is discarded.
  reinterpret_cast<void (*)(IASIO*)>(table[slot])(driver);
}

TEST(AsioInterfaceTest, OperationsSitInTheInterfacesSlotOrder) {
  // The expected names in slot order are IUnknown's three, then IASIO's in declaration order. Slot
  // 3 holds init only while no virtual destructor adds slots ahead of it.
  const char* const order[] = {"QueryInterface",
                               "AddRef",
                               "Release",
                               "init",
                               "getDriverName",
                               "getDriverVersion",
                               "getErrorMessage",
                               "start",
                               "stop",
                               "getChannels",
                               "getLatencies",
                               "getBufferSize",
                               "canSampleRate",
                               "getSampleRate",
                               "setSampleRate",
                               "getClockSources",
                               "setClockSource",
                               "getSamplePosition",
                               "getChannelInfo",
                               "createBuffers",
                               "disposeBuffers",
                               "controlPanel",
                               "future",
                               "outputReady"};
  RecordingDriver driver;
  for (size_t slot = 0; slot < std::size(order); ++slot) {
    // The slot number appears in any failure's output, which shows which position holds the wrong
    // operation.
    SCOPED_TRACE(slot);
    driver.called.clear();
    CallSlot(&driver, slot);
    EXPECT_EQ(driver.called, order[slot]);
  }
}

TEST(AsioInterfaceTest, CodesAndSelectorsHaveTheInterfacesNumbers) {
  struct Case {
    const char* name;
    LONG value;
    LONG expected;
  };
  // Each case pairs a constant with the number the interface gives it. The flag combinations check
  // several bits at once, for example 1 | 2 | 4 is 7 and 16 | 32 is 0x30.
  for (const Case& c :
       {Case{"ASE_SUCCESS", ASE_SUCCESS, 0x3F4847A0}, Case{"ASE_NotPresent", ASE_NotPresent, -1000},
        Case{"ASE_HWMalfunction", ASE_HWMalfunction, -999}, Case{"ASE_InvalidParameter", ASE_InvalidParameter, -998},
        Case{"ASE_NoClock", ASE_NoClock, -995}, Case{"ASE_NoMemory", ASE_NoMemory, -994},
        Case{"ASIOSTInt32LSB", ASIOSTInt32LSB, 18}, Case{"kAsioResetRequest", kAsioResetRequest, 3},
        Case{"kAsioBufferSizeChange", kAsioBufferSizeChange, 4},
        Case{"kAsioSupportsTimeInfo", kAsioSupportsTimeInfo, 7}, Case{"kAsioSetInputMonitor", kAsioSetInputMonitor, 3},
        Case{"kAsioCanInputMonitor", kAsioCanInputMonitor, 9}, Case{"kAsioCanTimeCode", kAsioCanTimeCode, 11},
        Case{"time-info flags", static_cast<LONG>(kSystemTimeValid | kSamplePositionValid | kSampleRateValid), 7},
        Case{"changes", static_cast<LONG>(kSampleRateChanged | kClockSourceChanged), 0x30},
        Case{"time-code flags", static_cast<LONG>(kTcValid | kTcRunning), 3}}) {
    // The constant's name labels a failing comparison.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expected);
  }
}

}  // namespace

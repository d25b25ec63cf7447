// A descriptor parser attached to test descriptors, with a string reader that answers as the USB
// layer does: it asks for bLength + 2 bytes and hands back what the device returned, in a pool
// buffer whose bytes past the answer are garbage, so a parser that reads beyond the returned
// length shows it.
#pragma once

#include "Device/Streaming/Usb/USBDescParser.h"
#include "Platform/Kernel/Debug.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/Simulation/DeviceDefinition.h"

#include <string>
#include <string_view>
#include <vector>

// The parser's tests: a kernel, and the parser's debug output when a test asks for it.
class ParserTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void TearDown() override {
    Platform::Kernel::SetDebugSink({});
    KernelTest::TearDown();
  }

  // Collects the debug output from now on.
  std::string& CaptureDebugOutput() {
    debugOutput_.clear();
    Platform::Kernel::SetDebugSink([this](std::string_view text) { debugOutput_ += text; });
    return debugOutput_;
  }

 private:
  std::string debugOutput_;
};

inline constexpr UCHAR Iso = USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_SYNC_ASYNCHRONOUS;

struct TestDescriptors {
  std::vector<UCHAR> device;
  std::vector<UCHAR> configuration;
  std::vector<std::vector<UCHAR>> strings;  // by index; a missing or empty entry cannot be read
};

// Reads string `index` of `descriptors` as the USB layer answers it: asks for bLength + 2 bytes and
// hands back what the device returned in a pool buffer ("MUSB") whose bytes past the answer are
// garbage. Null for a missing or empty entry.
PUCHAR ReadTestString(const TestDescriptors& descriptors, UCHAR index, PULONG returnedBytes);

// The Kestrel's device descriptor and strings around `configuration`.
TestDescriptors KestrelAround(std::vector<UCHAR> configuration);
// Configuration `index` of a simulated device with its device descriptor and strings.
TestDescriptors FromDefinition(const Platform::Usb::DeviceDefinition& definition, size_t index = 0);

// Not movable: the parser points into the descriptors it holds.
class AttachedParser {
 public:
  explicit AttachedParser(TestDescriptors descriptors, bool spyPorts = true);
  AttachedParser(const AttachedParser&) = delete;
  AttachedParser& operator=(const AttachedParser&) = delete;

  // Attaches again to `descriptors` (which replace the ones held), as after a power-up.
  NTSTATUS Reattach(TestDescriptors descriptors, bool spyPorts = true);

  USBDescParser parser;
  TestDescriptors descriptors;
  NTSTATUS status;
  std::vector<UCHAR> stringReads;  // every index asked for, in order

 private:
  static PUCHAR ReadString(PVOID context, UCHAR index, PULONG returnedBytes);
  NTSTATUS Attach(bool spyPorts);
};

// A UTF-16 pool string as std::u16string; the string is freed.
std::u16string TakeString(PWSTR text);

// "stem1" ... "stem<count>".
std::vector<std::u16string> Numbered(const char16_t* stem, ULONG count);
std::vector<PCWSTR> Pointers(const std::vector<std::u16string>& names);

// Writes the Kestrel's product tables over the parser's records through its interface, as the
// device model does when it brings the device up (its six rates coming from the clock's RANGE).
void ApplyProductTables(USBDescParser& parser);

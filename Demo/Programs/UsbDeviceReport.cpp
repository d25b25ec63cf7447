// Lists what KestrelUsb's USB layer finds on a device: the built-in Kestrel, one of its variants,
// or a device read from a descriptor file (raw bytes or hex text), plugged into the simulated bus;
// then the audio and MIDI streamer configurations the descriptor parser builds from it; then the
// whole driver started on the device and the kernel-streaming filters it publishes, as a user-mode
// program sees them.
//
//   KestrelUsbReport [--variant NAME | --file PATH] [--configuration INDEX] [--save PATH] [--control] [--list]
//
// The configuration is the device's last one unless given, as the driver chooses; every audio
// streaming interface is selected at alternate setting 1, as for the driver's first audio
// configuration. --save writes the device's descriptors as a hex text file that --file reads back.
// --control adds every answer of the control filter's device property set, as a control client reads it.
#include "Demo/Machine/UsbLayerOnBus.h"
#include "Demo/Views/ConfigurationView.h"
#include "Demo/Views/ControlFilterView.h"
#include "Demo/Views/FilterView.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Simulation/DescriptorFile.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace Platform;
using namespace Platform::Usb;

// Parsed command line. Both variant and file may be set, and main uses the file whenever it is
// non-empty. An empty configuration means the device's last configuration index.
struct Options {
  std::optional<DeviceVariant> variant;
  std::string file;
  std::optional<ULONG> configuration;
  std::string save;
  bool list = false;
  bool control = false;
};

// Prints the problem and the usage line to stderr and returns 2 as the exit status, which keeps
// option errors apart from the 1 that a failed inspection returns.
int Usage(const char* problem) {
  std::fprintf(stderr, "%s\nusage: KestrelUsbReport [--variant NAME | --file PATH] [--configuration INDEX] "
                       "[--save PATH] [--control] [--list]\n",
               problem);
  return 2;
}

// A value option takes the next argument only when one exists. A value option given last falls
// through to the final else, so the whole parse fails. An unknown variant name also fails the
// parse, and an option given twice keeps its later value.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--control") {
      options.control = true;
    } else if (arg == "--variant" && hasValue) {
      options.variant = VariantByName(argv[++i]);
      if (!options.variant) return std::nullopt;
    } else if (arg == "--file" && hasValue) {
      options.file = argv[++i];
    } else if (arg == "--configuration" && hasValue) {
      std::string_view value = argv[++i];
      ULONG index = 0;
      // Each character of the string must be read. For example, "3x" stops at 'x', so end falls
      // short and the option is rejected. A leading '-' or a value too large for ULONG sets error.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
      options.configuration = index;
    } else if (arg == "--save" && hasValue) {
      options.save = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Uppercase hex, zero-padded to at least digits places; Hex(0x1A, 4) gives "001A". Sixteen chars
// hold the eight digits of any ULONG plus the terminator.
std::string Hex(ULONG value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The status is shown as its full 32-bit pattern, so negative NTSTATUS values print as eight
// digits starting with 8 or C.
std::string Status(NTSTATUS status) { return "0x" + Hex(static_cast<ULONG>(status), 8); }

// Runs the USB layer alone on the simulated bus. It initializes on the chosen configuration,
// prints the descriptors, interfaces, clock units and pipes, then the streamer configurations, and
// releases. The result is 0, or 1 when the device cannot be added or Initialize refuses it.
int Inspect(const DeviceDefinition& definition, std::optional<ULONG> configurationChoice) {
  UsbLayerOnBus onBus(definition);
  // A null context means the bus refused the device, and AddStatus tells why.
  if (onBus.Context() == nullptr) {
    std::printf("The device could not be added: %s\n", Status(onBus.AddStatus()).c_str());
    return 1;
  }
  int result = 0;
  {
    UsbDevice usb(*onBus.Context());
    // For example, a device with three configurations is initialized at index 2 unless
    // --configuration names another.
    ULONG configurationIndex = configurationChoice.value_or(UsbLayerOnBus::LastConfigurationIndex(definition));
    // An empty StreamingSetup is passed here. The real one is built from the parsed configuration
    // descriptor and set afterwards, before the interfaces are selected.
    NTSTATUS status = usb.Initialize(configurationIndex, StreamingSetup{}, 0, false);
    const USB_DEVICE_DESCRIPTOR* d = usb.DeviceDescriptor();
    if (d != nullptr) {
      std::printf("Device: vendor %s product %s release %x.%02x, USB %x.%02x, %s speed, %u configuration(s)\n",
                  Hex(d->idVendor, 4).c_str(), Hex(d->idProduct, 4).c_str(), d->bcdDevice >> 8, d->bcdDevice & 0xFF,
                  d->bcdUSB >> 8, d->bcdUSB & 0xFF, usb.IsHighSpeed() ? "high" : "full", d->bNumConfigurations);
      std::printf("  manufacturer \"%s\", product \"%s\", serial \"%s\"\n",
                  DeviceString(usb, d->iManufacturer).c_str(), DeviceString(usb, d->iProduct).c_str(),
                  DeviceString(usb, d->iSerialNumber).c_str());
    }
    // Counts the consecutive configuration descriptors from index 0. The count stops at the first
    // one missing or at UsbMaxConfigurations.
    ULONG read = 0;
    while (read < UsbMaxConfigurations && usb.ConfigurationDescriptor(read) != nullptr) read++;
    std::printf("Configuration index %u (%u configuration descriptor(s) read and accepted)\n", configurationIndex, read);
    // A refusal skips the interface and pipe report, but the streamer configurations are still
    // printed and the device is still released.
    if (!NT_SUCCESS(status)) {
      std::printf("The driver refuses the device: Initialize answered %s\n", Status(status).c_str());
      result = 1;
    } else {
      USHORT audioControl = 0;
      // Sets audioControl to the audio control interface number and marks in setup which streaming
      // interfaces get alternate setting 1.
      StreamingSetup setup = FirstAudioSetup(usb.ConfigurationDescriptor(configurationIndex), &audioControl);
      usb.SetStreamingSetup(setup);
      NTSTATUS selected = usb.SelectAllInterfaces(true);
      std::printf("Audio control interface %u; streaming interfaces at alternate setting 1:", audioControl);
      // Only the interface numbers whose alternate setting is non-zero are listed.
      for (ULONG i = 0; i < StreamingSetupInterfaces; ++i) {
        if (setup.AlternateSettings[i] != 0) std::printf(" %u", i);
      }
      std::printf(" (%s)\n", NT_SUCCESS(selected) ? "selected" : ("failed, " + Status(selected)).c_str());
      // An id of zero means the unit is absent and prints as "none".
      std::printf("Clock source %s%s, clock selector %s\n",
                  usb.ClockSourceId() ? ("0x" + Hex(usb.ClockSourceId(), 2)).c_str() : "none",
                  usb.IsClockSourceFixed() ? " (internal fixed)" : "",
                  usb.ClockSelectorId() ? ("0x" + Hex(usb.ClockSelectorId(), 2)).c_str() : "none");
      std::printf("Pipes (%u):\n   #  endpoint  type      maxpkt  interval  if.alt  role\n", usb.PipeCount());
      for (ULONG i = 0; i < usb.PipeCount(); ++i) std::printf("%s\n", DescribePipe(usb, i, *usb.Pipe(i)).c_str());
      UsbPipe* master = usb.FindMasterPipe();
      std::printf("Capture pipes %u, render pipes %u, feedback pipe %s, master pipe %s\n", usb.CapturePipeCount(),
                  usb.RenderPipeCount(), usb.FindFeedbackPipe() ? "yes" : "no",
                  master ? ("0x" + Hex(master->Information.EndpointAddress, 2)).c_str() : "none");
    }
    // Printed whether or not Initialize succeeded.
    std::printf("%s", ViewStreamerConfigurations(usb, configurationIndex).c_str());
    usb.Release();
    // After Release, a configuration value of 0 on the simulated device shows that the release
    // reached the bus.
    std::printf("Released: the device is %s\n",
                onBus.Device().Configuration() == 0 ? "unconfigured" : "still configured");
  }
  return result;
}

// The driver as Windows runs it on the device: loaded, the device added and started; then its filters.
int InspectDriver(const DeviceDefinition& definition, bool control) {
  // Returns 0 only when both add and start succeeded.
  std::printf("\nKestrelUsb started on the device\n");
  Ks::PnpManager pnp;
  NTSTATUS status = pnp.LoadDriver(DriverEntry, u"KestrelUsb");
  if (!NT_SUCCESS(status)) {
    std::printf("The driver could not be loaded: %s\n", Status(status).c_str());
    return 1;
  }
  HostController controller;
  auto simulated = std::make_shared<SimulatedDevice>(definition);
  PDEVICE_OBJECT physical = controller.Plug(simulated);
  // When AddDevice returns null, status holds its failure, and StartDevice is skipped.
  PKSDEVICE device = pnp.AddDevice(Ks::DeviceDescription{{u"USB\\KESTREL_REPORT"}, physical}, &status);
  if (device != nullptr) status = pnp.StartDevice(device);
  std::printf("Add and Start: %s\n", Status(status).c_str());
  // The filters are listed even after a failed add or start, showing what a user-mode program
  // would then find.
  std::printf("%s", ViewKernelStreamingFilters().c_str());
  if (control) std::printf("%s", ViewControlFilter().c_str());
  // Teardown goes in reverse: the device is removed if one exists, the driver unloaded, the
  // physical device unplugged and removed, and then the kernel work these steps queued is run.
  if (pnp.DeviceCount() != 0) pnp.RemoveDevice(device);
  pnp.UnloadDriver();
  controller.Unplug(physical);
  controller.Remove(physical);
  Kernel::RunPending();
  return NT_SUCCESS(status) ? 0 : 1;
}

}  // namespace

// The exit status comes from Inspect alone. The driver run, the save and the pool check only
// print.
int main(int argc, char** argv) {
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return Usage("unknown or incomplete option");
  // --list prints the variant names and ignores every other option.
  if (options->list) {
    for (DeviceVariant variant : AllVariants()) std::printf("%s\n", std::string(VariantName(variant)).c_str());
    return 0;
  }
  DeviceDefinition definition;
  if (!options->file.empty()) {
    std::string error;
    std::optional<DeviceDefinition> loaded = LoadDescriptorFile(options->file, &error);
    if (!loaded) return Usage(error.c_str());
    definition = *loaded;
  } else {
    definition = MakeDevice(options->variant.value_or(DeviceVariant::Kestrel));
  }
  // The definition is saved as loaded or built, before anything runs on it. A write failure ends
  // the program with 1.
  if (!options->save.empty()) {
    std::ofstream saved(options->save);
    saved << FormatDescriptorText(definition);
    saved.close();
    // Checked after close, so errors that happen while flushing are caught too.
    if (!saved) {
      std::fprintf(stderr, "cannot write %s\n", options->save.c_str());
      return 1;
    }
    std::printf("Descriptors written to %s\n", options->save.c_str());
  }
  std::printf("Inspecting %s\n", definition.name.c_str());

  // Both inspections run on virtual time from 0 with pumped kernel execution. Execution stops
  // before the pool is checked, so blocks freed by pending work are already counted.
  Clock::UseVirtualTime(0);
  Kernel::StartExecution(Kernel::ExecutionMode::Pumped);
  int result = Inspect(definition, options->configuration);
  InspectDriver(definition, options->control);
  Kernel::StopExecution();
  auto held = Kernel::PoolUsageAll();
  std::printf("Pool after release: %s\n", held.empty() ? "nothing held" : "blocks still held");
  Clock::UseRealTime();
  return result;
}

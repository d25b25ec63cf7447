// The Panel tour: the Panel's application in this process on a private Xvfb with the GDI+ renderer,
// the device-control library installed into the Windows root ($KESTREL_WIN32_ROOT) first, so that
// its engine reaches the simulated Kestrel. A user's pointer (xdotool) picks a sample rate, a buffer
// size and the external clock, which the device reports absent; the Kestrel is unplugged and
// plugged back. After each step a PNG of the window goes into the folder given (made when missing,
// the current folder by default), with what the window shows and, at the end, every change the
// device was sent. Ends with 0, also when Xvfb or xdotool is missing (the tour is then skipped).
#include "Demo/Machine/InstalledLinkbay.h"
#include "Demo/Programs/ProbeFolder.h"
#include "Demo/Programs/TourServer.h"
#include "Device/Panel/Panel/Testing/PanelSession.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The simulation's controls the tour uses, bound by name as the tests bind them.
struct Simulation {
  Linkbay::WaitIdleFunction waitIdle = nullptr;
  Linkbay::PlugFunction plug = nullptr;
  Linkbay::SetClockStatusFunction setClockStatus = nullptr;
  Linkbay::RecordedSetsFunction recordedSets = nullptr;
  Linkbay::ReleaseAllFunction releaseAll = nullptr;

  bool Bind(HMODULE module) {
    return Bind(module, waitIdle, "LinkbaySimulation_WaitIdle") && Bind(module, plug, "LinkbaySimulation_Plug") &&
           Bind(module, setClockStatus, "LinkbaySimulation_SetClockStatus") &&
           Bind(module, recordedSets, "LinkbaySimulation_RecordedSets") &&
           Bind(module, releaseAll, "QDCI_ReleaseAll");
  }
  template <class Function>
  static bool Bind(HMODULE module, Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function != nullptr;
  }
};

// The window as a PNG file; false when it cannot be read or written.
bool WriteWindow(PanelTesting::PanelSession& panel, const std::string& path) {
  int width = 0;
  std::vector<uint32_t> pixels = panel.WindowPixels(width);
  if (pixels.empty() || width <= 0) return false;
  for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
  const auto height = static_cast<png_uint_32>(pixels.size() / static_cast<size_t>(width));
  const std::string png = Platform::GdiPlus::Testing::EncodeArgb(static_cast<png_uint_32>(width), height, pixels);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  return !png.empty() && file.write(png.data(), static_cast<std::streamsize>(png.size())).good();
}

// What the window shows of the device, one line.
std::string Shown(const PanelTesting::PanelSession& panel) {
  const auto visible = [&](const char16_t* name) {
    const Qv::RCPtr<Qv::LControl> control = panel.Find(name);
    return control && control->IsVisible();
  };
  std::string line = panel.Text(u"labelAttachedState") + ", " + panel.Text(u"labelStreamingStatus") +
                     ", rate " + panel.Text(u"comboBoxSampleRate") + ", buffer " + panel.Text(u"comboBoxBuffer") +
                     ", clock " + panel.Text(u"comboBoxClockSource") + ", version " +
                     panel.Text(u"labelVersionNumber");
  if (visible(u"labelClockExternalAbsent")) line += ", warning: external clock absent";
  const Qv::RCPtr<Qv::LControl> clock = panel.Find(u"comboBoxClockSource");
  if (clock && !clock->IsEnabled()) line += ", clock source greyed";
  return line;
}

// Every set the device was sent, "id=value" in order.
std::string Sets(const Simulation& simulation) {
  Linkbay::Variant list;
  if (simulation.recordedSets(0, &list) < 0) return "none";
  std::string text;
  for (ULONG i = 0; i < list.GetArrayCount(); ++i) {
    Linkbay::Variant pair;
    Linkbay::Variant id;
    Linkbay::Variant value;
    list.GetArrayElement(i, pair);
    pair.GetArrayElement(0, id);
    pair.GetArrayElement(1, value);
    const std::string shown = value.GetType() == Qv::IVariant::TypeDouble
                                  ? std::to_string(static_cast<long>(value.GetDouble()))
                                  : std::to_string(value.GetInt32());
    text += (i == 0 ? "" : ", ") + std::to_string(id.GetInt32()) + "=" + shown;
  }
  return text.empty() ? "none" : text;
}

struct Step {
  const char* name;
  const char* what;
  std::function<bool()> act;
};

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (!Demo::MakeProbeFolder(argc, argv, folder)) return 1;
  std::printf("Panel tour: the Panel on a private X server, driven as a user drives it\n");
  Platform::Win32::Testing::XvfbServer server;
  if (!Demo::StartTourServer(server)) return 0;
  const HMODULE library = Demo::InstallAndLoadLinkbay(LINKBAY_LIBRARY);
  Simulation simulation;
  if (library == nullptr || !simulation.Bind(library)) {
    std::fprintf(stderr, "the installed library lacks the simulation's controls\n");
    return 1;
  }
  Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  bool ok = true;
  {
    PanelTesting::PanelSession panel(server.DisplayName(), simulation.waitIdle);
    const std::string failed = panel.Start();
    if (!failed.empty()) {
      std::fprintf(stderr, "the Panel did not start: %s\n", failed.c_str());
      return 1;
    }
    const auto attached = [&](bool yes) {
      const std::string text = yes ? "Hardware Connected" : "Hardware Not Connected";
      return panel.Until([&] { return panel.Text(u"labelAttachedState") == text; });
    };
    const Step steps[] = {
        {"start", "the device found", [&] { return attached(true); }},
        {"rate", "96000 picked in the sample-rate list", [&] { return panel.Pick(u"comboBoxSampleRate", 3); }},
        {"buffer", "512 picked in the buffer-size list", [&] { return panel.Pick(u"comboBoxBuffer", 3); }},
        {"clock", "the S/PDIF clock picked, which the device reports absent",
         [&] {
           return panel.Pick(u"comboBoxClockSource", 1) && simulation.setClockStatus(0, 0) == 0 && panel.Settle();
         }},
        {"unplug", "the Kestrel unplugged", [&] { return simulation.plug(0, false) == 0 && attached(false); }},
        {"replug", "the Kestrel plugged back", [&] { return simulation.plug(0, true) == 0 && attached(true); }},
    };
    for (const Step& step : steps) {
      const std::string path = folder + "panel-" + step.name + ".png";
      if (!step.act()) {
        std::printf("  %-7s failed: %s\n", step.name, step.what);
        ok = false;
        break;
      }
      if (!WriteWindow(panel, path)) {
        std::printf("  %-7s failed: cannot write %s\n", step.name, path.c_str());
        ok = false;
        break;
      }
      std::printf("  %-7s %s: %s\n          %s\n", step.name, step.what, Shown(panel).c_str(), path.c_str());
    }
    std::printf("  sent to the device (parameter=value): %s\n", Sets(simulation).c_str());
  }
  simulation.releaseAll();
  FreeLibrary(library);
  Qv::SetInstanceHandle(nullptr);
  return ok ? 0 : 1;
}

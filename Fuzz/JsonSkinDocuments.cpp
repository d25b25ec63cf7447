// JSON skin documents from skin folders: the input is placed as an application descriptor, a skin
// file and a control-skin file of a store root, and as a stored visual part, non-client list and
// look below the skin root, then read by the JSON back end. A load that fails keeps descriptor and
// control skins as they were and gives its reason without source location, one that works gives a
// descriptor with its locales, a text the parser refuses never loads, and an item load answers the
// same on a second call. After the framework's start-up, the root controls of each skin of an
// accepted application are created through the control factory: a class the factory does not know
// is its error, never a crash, and releasing them leaves no control alive.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char16_t* const StoreRoot = u"C:\\Store";
// Where the input lies: the descriptor, the skin file a record {"name": "Night"} names, the
// control-skin file of ("Framework.Panel", "A"), and the three stored items named F.
const char16_t* const Places[] = {
    u"C:\\Store\\Application.dsc",
    u"C:\\Store\\AppSkins\\Night.appskin",
    u"C:\\Store\\AppSkins\\Framework.Panel\\A.skn",
    u"C:\\Skins\\SharedComponents\\Parts\\F.vpt",
    u"C:\\Skins\\SharedComponents\\NonClientLists\\F.ncl",
    u"C:\\Skins\\SharedComponents\\Looks\\F.lkd",
};
std::vector<std::filesystem::path> hostFiles;

bool Parses(const uint8_t* data, size_t size) {
  try {
    Qv::JsonSkinFormat::Parse(data, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <class Load>
void CheckRemembered(const char* kind, Load load) {
  const auto first = load();
  const auto second = load();
  FUZZ_CHECK(first.Get() == second.Get(), "the %s F loads as %p, then as %p", kind, static_cast<const void*>(first.Get()),
             static_cast<const void*>(second.Get()));
}

// The application after start-up, with its factory, for the whole run: never released, since
// the process-wide objects its destructor reaches go before globals of this file would.
Qv::RCPtr<Qv::LControlFactory>* factory = nullptr;
Qv::RCPtr<Qv::LTestApplication>* application = nullptr;

void CreateRootControls(const Qv::RCPtr<Qv::LApplicationDescriptor>& descriptor) {
  const LONG before = Qv::LControl::GetLiveCount();
  Qv::LControlFactory& creator = **factory;
  creator.SetApplicationDescriptor(descriptor);
  const Qv::LApplicationDescriptor::Skins& skins = descriptor->GetSkins();
  for (ULONG skin = 0; skin < skins.GetCount(); ++skin) {
    creator.SetCurrentSkinIndex(static_cast<LONG>(skin));
    const Qv::LAppSkin::Roots& roots = skins.GetAt(skin)->GetRoots();
    for (ULONG root = 0; root < roots.GetCount(); ++root) {
      try {
        creator.CreateControl(roots.GetAt(root), Qv::RCPtr<Qv::LControl>());
      } catch (const std::exception&) {
        // An unknown class: the factory's error, which the program's start-up reports.
      }
    }
  }
  creator.SetApplicationDescriptor(nullptr);
  const LONG after = Qv::LControl::GetLiveCount();
  FUZZ_CHECK(after == before, "%ld controls left alive", static_cast<long>(after - before));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Platform::Win32::SetFileSystemRoot(Fuzz::MakeScratchFolder("skins").string());
  Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins");
  for (const char16_t* place : Places) {
    std::string host;
    Platform::Win32::ToHostPath(place, host);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    hostFiles.emplace_back(host);
  }
  factory = new Qv::RCPtr<Qv::LControlFactory>(Qv::LControlFactory::Create(u"Fuzz"));
  application = new Qv::RCPtr<Qv::LTestApplication>(new Qv::LTestApplication(Qv::GetFrameworkStringTable(), *factory));
  FUZZ_CHECK(Qv::RunFrameworkStartup(**application) == 0, "the start-up failed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::filesystem::path& file : hostFiles) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  }
  Qv::JsonSkinStorageBackend backend;
  backend.SetRootFolder(StoreRoot);
  Qv::RCPtr<Qv::LApplicationDescriptor> descriptor;
  const QVRESULT result = backend.LoadApplicationDescriptor(descriptor, u"Application.dsc");
  FUZZ_CHECK(result == S_OK || result == E_FAIL, "the load answers 0x%08x", static_cast<unsigned>(result));
  if (result == S_OK) {
    FUZZ_CHECK(descriptor && descriptor->GetLocales().GetCount() > 0, "a load gives no descriptor or no locale");
    FUZZ_CHECK(backend.GetLoadError().empty(), "a load keeps the reason \"%s\"", backend.GetLoadError().c_str());
    FUZZ_CHECK(Parses(data, size), "a text the parser refuses loads");
    CreateRootControls(descriptor);
  } else {
    FUZZ_CHECK(!descriptor && backend.GetControlSkins().empty(), "a failed load changed its outputs");
    const std::string& reason = backend.GetLoadError();
    // The parser quotes the text it last read, which may hold anything: only the reason's own words count.
    const std::string words = reason.substr(0, reason.find("last read:"));
    FUZZ_CHECK(!reason.empty() && words.find(" : Line ") == std::string::npos, "a failed load gives the reason \"%s\"",
               reason.c_str());
  }

  CheckRemembered("visual part", [&] { return backend.LoadVisualPart(u"F"); });
  CheckRemembered("non-client list", [&] { return backend.LoadNonClientList(u"F"); });
  CheckRemembered("look", [&] { return backend.LoadLook(u"F"); });
  return 0;
}

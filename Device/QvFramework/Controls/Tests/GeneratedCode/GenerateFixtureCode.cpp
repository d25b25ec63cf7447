// Runs the code generators over the fixture application, as the designer's export does, and
// copies what they wrote into the output folder, where the build compiles it:
//   GenerateFixtureCode <output folder> <skeleton templates folder>
// Exits with 1 and a message when a generator fails.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/ControlClassList.h"
#include "Device/QvFramework/Controls/SkeletonSources.h"
#include "Device/QvFramework/Controls/Tests/GeneratedCode/FixtureApplication.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Prints the message on standard error with the tool's name and returns 1 for the exit status.
int Fail(const char* what) {
  std::fprintf(stderr, "GenerateFixtureCode: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: GenerateFixtureCode <output folder> <skeleton templates folder>");
  const fs::path output = argv[1];
  char pattern[] = "/tmp/GenerateFixtureCode.XXXXXX";
  // mkdtemp fills in the X's of pattern in place, and pattern then names the new folder.
  if (mkdtemp(pattern) == nullptr) return Fail("cannot make a temporary Windows root");
  const fs::path root = pattern;
  // Windows paths now resolve under root, with C:\Skins being root/C/Skins, the folder made below.
  Platform::Win32::SetFileSystemRoot(root.string());
  const fs::path skins = root / "C" / "Skins";
  std::error_code error;
  fs::create_directories(skins / "SharedComponents" / "SkeletonTemplates", error);
  fs::create_directories(skins / "GeneratedCode", error);
  // The templates folder's contents land at C:\Skins\SharedComponents\SkeletonTemplates.
  fs::copy(argv[2], skins / "SharedComponents" / "SkeletonTemplates",
           fs::copy_options::overwrite_existing | fs::copy_options::recursive, error);
  if (error) return Fail("cannot copy the templates");

  int status = 0;
  {
    // The application and the factory live only in this block, so they are released before the
    // root is removed.
    const Qv::RCPtr<Qv::LTestApplication> app(new Qv::LTestApplication());
    if (Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins") < 0) return Fail("cannot set the skin root");
    const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Fixture");
    app->SetControlFactory(factory);
    // Framework templates are registered before the fixture's descriptor is set and before the
    // writers run.
    Qv::RegisterFrameworkTemplates(*factory, app->GetRegisteredClassNames());
    factory->SetApplicationDescriptor(GeneratedCodeFixture::MakeApplication());
    // The three writers run in order, each only if the one before succeeded; the first failure
    // sets status and skips the rest.
    if (Qv::SkinUtils::WriteClassList() < 0) status = Fail("the class list was not written");
    if (status == 0 && Qv::SkinUtils::WriteControlClassRegistrations() < 0) {
      status = Fail("the registration header was not written");
    }
    if (status == 0 && Qv::SkinUtils::WriteSkeletonSources() < 0) status = Fail("the skeletons were not written");
    // The descriptor and the factory are detached before the end of the block releases app and
    // factory.
    factory->SetApplicationDescriptor(nullptr);
    app->SetControlFactory(nullptr);
  }
  if (status == 0) {
    fs::create_directories(output, error);
    // Only these two headers are copied; the contents of the skeleton sources folder are then
    // merged into output.
    for (const fs::path& file : {skins / "GeneratedCode" / "ControlClassRegistrations.h",
                                 skins / "GeneratedCode" / "AppControls_pch.h"}) {
      fs::copy_file(file, output / file.filename(), fs::copy_options::overwrite_existing, error);
    }
    fs::copy(skins / "AppSkins" / "SkeletonSources", output, fs::copy_options::overwrite_existing | fs::copy_options::recursive,
             error);
    if (error) status = Fail("cannot copy what the generators wrote");
  }
  // The temporary root is removed whatever the status, and a failure here does not change it.
  fs::remove_all(root, error);
  return status;
}

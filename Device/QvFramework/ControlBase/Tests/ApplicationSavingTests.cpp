// Saving through a control factory made before any skin root was set. The skin root is the
// process's; this program never sets one.
#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace QvControlTests {
namespace {

using FactoryWithoutLocationTest = Platform::Win32::Testing::FileSystemTest;

TEST_F(FactoryWithoutLocationTest, ASaveAnswersEFailAndWritesNothing) {
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Test");
  EXPECT_TRUE(factory->GetWorkingLocation().IsEmpty());
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Night"), nullptr, nullptr,
                                     Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0>()));
  EXPECT_EQ(factory->SaveApplication(Qv::LApplicationDescriptor::Create(u"Unsaved", skins)), E_FAIL);
  EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

}  // namespace
}  // namespace QvControlTests

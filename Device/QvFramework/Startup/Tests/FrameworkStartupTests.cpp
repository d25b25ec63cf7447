/*
 * Tests RunFrameworkStartup and ShutdownFramework against a test application that records the skin
 * indices startup sets. Each test builds a Started, which makes a factory with the wanted number
 * of skins, wraps it in the application, gives it the saved skin index and runs startup in its
 * constructor. The tests then inspect the result code, the recorded skins and the state startup
 * left behind: templates, class names, global hot keys and clipboard.
 */
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

// Records each SetSkin until the skin switch is built; its saved index is the test's.
class SkinRecordingApplication : public Qv::LTestApplication {
 public:
  using LTestApplication::LTestApplication;
  // Startup reads this as the skin chosen last time, so each case controls the index that gets
  // clamped.
  LONG GetCurrentSkinIndex() override { return saved; }
  QVRESULT SetSkin(LONG index) override {
    // The index is recorded before any throw, so a failing call still shows in skins.
    skins.push_back(index);
    if (failSetSkin) throw std::runtime_error("Failed Result : the system font cannot be read");
    return 0;
  }
  LONG saved = 0;
  bool failSetSkin = false;
  std::vector<LONG> skins;
};

// A factory holding an application of that many skins, the first with the string table.
Qv::RCPtr<Qv::LControlFactory> FactoryWithSkins(ULONG count, const Qv::ConstRCPtr<Qv::LStringTable>& skinStrings) {
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Test");
  // Without skins no application descriptor is set at all, which is the case where startup picks
  // -1.
  if (count == 0) return factory;
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  for (ULONG index = 0; index < count; ++index) {
    const String name = index == 0 ? String(u"Day") : String(u"Night");
    // Only the first skin gets the string table, so the hot-key test depends on startup reading
    // that skin's table.
    skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(name), nullptr, index == 0 ? skinStrings : nullptr,
                                       Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0>()));
  }
  factory->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
  return factory;
}

struct Started {
  Started(ULONG skinCount, LONG saved, const Qv::ConstRCPtr<Qv::LStringTable>& skinStrings = nullptr,
          bool failSetSkin = false)
      : factory(FactoryWithSkins(skinCount, skinStrings)),
        app(new SkinRecordingApplication(Qv::GetFrameworkStringTable(), factory)) {
    app->saved = saved;
    app->failSetSkin = failSetSkin;
    // The result is kept for the test to check; nothing else in the test calls startup.
    result = Qv::RunFrameworkStartup(*app);
  }
  ~Started() {
    // The application is released first, while the factory still holds the application descriptor;
    // clearing the descriptor afterwards lets go of its skins.
    app = nullptr;
    factory->SetApplicationDescriptor(nullptr);
  }
  // The control and window layers, made before the application and gone after it.
  Qv::LFrameworkAppLayers layers;
  Qv::RCPtr<Qv::LControlFactory> factory;
  Qv::RCPtr<SkinRecordingApplication> app;
  QVRESULT result = E_FAIL;
};

TEST(FrameworkStartupTest, TheSavedSkinIsClampedAndSetOnce) {
  const struct {
    LONG saved;
    ULONG skins;
    LONG expected;
  } cases[] = {{5, 2, 1}, {-3, 2, 0}, {1, 2, 1}, {-1, 0, -1}, {3, 0, -1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.saved << " of " << each.skins);
    const Started started(each.skins, each.saved);
    EXPECT_EQ(started.result, 0);
    // A single-element vector proves SetSkin was called exactly once.
    EXPECT_EQ(started.app->skins, std::vector<LONG>{each.expected});
  }
}

TEST(FrameworkStartupTest, RegistersTheTemplatesAndTheFrameworkClassNames) {
  const Started started(1, 0);
  ASSERT_EQ(started.result, 0);
  // Startup also turns on notification pooling.
  EXPECT_TRUE(Qv::LNotification::IsPoolingEnabled());
  Qv::LControlDescriptor::CreateFunction function = nullptr;
  EXPECT_EQ(started.factory->GetControlCreateFunction(u"Framework.Panel", function), 0);
  EXPECT_NE(function, nullptr);
  Qv::StringArrayT<WCHAR, char>& names = started.app->GetRegisteredClassNames();
  EXPECT_EQ(names.GetCount(), 38u);
  EXPECT_GE(names.Find(u"LPanel", true, 0), 0);
  // The designer's dialog class is not among the framework's 38 class names.
  EXPECT_LT(names.Find(u"LAppEditDlg", true, 0), 0);
}

TEST(FrameworkStartupTest, LoadsOnlyTheGlobalHotKeysOfTheSkinStringTable) {
  const struct {
    const char* rule;
    const char16_t* id;
    bool loaded;
  } cases[] = {{"a GHK entry", u"GHK.NID_APP_EXIT_REQ", true}, {"no GHK entry", u"LHK.NID_APP_EXIT_REQ", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    Qv::LStringTable::EntryMap entries;
    entries[each.id].texts[9] = u"Alt+F4";
    const Started started(1, 0, Qv::LStringTable::Create(entries));
    ASSERT_EQ(started.result, 0);
    // A failed cast gives null, so this also checks that startup installed the framework's own
    // manager type.
    const auto* hotKeys = dynamic_cast<const Qv::LGlobalHotKeyManager*>(started.app->GetGlobalHotKeys().Get());
    ASSERT_NE(hotKeys, nullptr);
    EXPECT_EQ(hotKeys->IsEmpty(), !each.loaded);
  }
}

TEST(FrameworkStartupTest, InitialisesTheClipboardForTheEditRequests) {
  const Started started(1, 0);
  ASSERT_EQ(started.result, 0);
  ASSERT_NE(Qv::GetApplicationClipboard(), nullptr);
  // The process-wide clipboard must be the very object the application hands out for edit
  // requests.
  EXPECT_EQ(Qv::GetApplicationClipboard(), dynamic_cast<Qv::LClipboard*>(started.app->GetClipboard().Get()));
}

TEST(FrameworkStartupTest, AnExceptionOfAStepEndsTheStartupWithEFail) {
  // A throwing SetSkin must be caught by startup and turned into E_FAIL; skins holding only 0
  // shows the step ran once and was not retried.
  const Started started(1, 0, nullptr, true);
  EXPECT_EQ(started.result, E_FAIL);
  EXPECT_EQ(started.app->skins, std::vector<LONG>{0});
}

TEST(FrameworkStartupTest, ShutdownDropsTheFactoryAndTheHotKeys) {
  const Started started(1, 0);
  // After shutdown both the factory and the hot-key manager references are empty.
  ASSERT_EQ(Qv::ShutdownFramework(*started.app), 0);
  EXPECT_FALSE(started.app->GetControlFactory());
  EXPECT_FALSE(started.app->GetGlobalHotKeys());
}

}  // namespace

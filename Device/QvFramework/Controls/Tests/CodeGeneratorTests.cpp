// The code generators: the class list and the registration header byte for byte, the class-name
// and identifier rules, the skeletons and the include-all header from templates, on a fresh Windows
// root below which the skin root lies.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ControlClassList.h"
#include "Device/QvFramework/Controls/GeneratorFiles.h"
#include "Device/QvFramework/Controls/SkeletonSources.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace QvCodeGeneratorTests {
namespace {

using Qv::RCPtr;
using Narrow = Qv::StringT<char, WCHAR>;
using Wide = Qv::StringT<WCHAR, char>;
using Qv::SkinUtils::ControlClassInfo;
using Qv::SkinUtils::ControlClassList;

constexpr char16_t ClassList[] = u"C:\\Skins\\AppSkins\\Application.classes";
constexpr char16_t Registrations[] = u"C:\\Skins\\GeneratedCode\\ControlClassRegistrations.h";
constexpr char16_t AppControls[] = u"C:\\Skins\\GeneratedCode\\AppControls_pch.h";
// Skeletons and Templates end in a backslash so the tests can append a file name directly. All
// five paths lie under C:\Skins, which SetUp makes the skin root, and Host() turns each into the
// host path that std::filesystem and the Read/WriteHostFile helpers use.
constexpr char16_t Skeletons[] = u"C:\\Skins\\AppSkins\\SkeletonSources\\";
constexpr char16_t Templates[] = u"C:\\Skins\\SharedComponents\\SkeletonTemplates\\";

// Copies exactly GetLength() bytes, so non-ASCII bytes compare byte for byte against plain
// std::string expectations.
std::string Bytes(const Narrow& text) { return std::string(text.GetCString(), text.GetLength()); }

// Builds one class entry with the same indentation the writer produces: two spaces before the
// braces and three before the keys. This lets tests compare whole files rather than search them.
std::string Entry(const char* name, const char* cppClass, const char* base) {
  return std::string("  {\n   \"Name\": \"") + name + "\",\n   \"C++ Class\": \"" + cppClass +
         "\",\n   \"C++ Base Class\": \"" + base + "\"\n  }";
}
// Entries are joined by ",\n", so an empty vector gives "[\n\n ]", which is the exact empty list
// checked in NoApplicationClassGivesTheEmptyListAndHeader.
std::string ListText(const std::vector<std::string>& entries) {
  std::string text = "{\n \"version\": 1,\n \"classes\":\n [\n";
  for (size_t index = 0; index < entries.size(); ++index) text += (index > 0 ? ",\n" : "") + entries[index];
  return text + "\n ]\n}";
}

class CodeGeneratorTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The skin root must be set before anything is generated. "Framework.Button" is the only class
  // the factory knows, and the four L-names become the application's registered class names. A
  // listed class whose C++ class is one of them, like "F" mapped to LButton in
  // OnlyEligibleUsedApplicationClassesGetSkeletons, gets no skeleton.
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
    app_ = RCPtr<Qv::LTestApplication>(new Qv::LTestApplication());
    factory_ = Qv::LControlFactory::Create(u"Test");
    app_->SetControlFactory(factory_);
    factory_->RegisterControlClass(u"Framework.Button", &Qv::LControl::Create<Qv::LButton>);
    for (const char16_t* name : {u"LButton", u"LPanel", u"LDialog", u"LControl"}) app_->GetRegisteredClassNames().Add(name);
  }
  // Releases state in the reverse order of SetUp. It clears the global application descriptor and
  // detaches the factory before the pointers are dropped, and it clears the skin root so the next
  // test starts without one.
  void TearDown() override {
    Qv::SetApplicationDescriptor(nullptr);
    app_->SetControlFactory(nullptr);
    factory_ = nullptr;
    app_ = nullptr;
    descriptors_.clear();
    Qv::SkinUtils::ClearSkinRootFolder();
    FileSystemTest::TearDown();
  }

  // A descriptor in use, of the class, named, with the children.
  RCPtr<Qv::LControlDescriptor> Describe(const char16_t* className, const char16_t* name,
                                         std::vector<RCPtr<Qv::LControlDescriptor>> children = {}) {
    // Every descriptor has owner "Owner" and skin name "Default". Only a descriptor with children
    // gets a skin, whose sub-controls are exactly those children in the given order.
    const RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(className, name, u"Owner", u"Default"));
    if (!children.empty()) {
      const RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", className, u"", u"", u"");
      Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> array;
      for (const auto& child : children) array.AddItem(child);
      skin->SetSubControls(array);
      descriptor->SetSkin(skin);
    }
    // Tests that never call Load still expect the writers to see these classes, so each descriptor
    // stays referenced here until TearDown.
    descriptors_.push_back(descriptor);
    return descriptor;
  }
  // Makes the roots the loaded application's one skin.
  void Load(std::vector<RCPtr<Qv::LControlDescriptor>> roots) {
    // The roots become the sub-controls of a single skin named "Default". Setting the factory's
    // application descriptor replaces any earlier one, so a second Load in the same test swaps the
    // roots.
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> array;
    for (const auto& root : roots) array.AddItem(root);
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Default"), nullptr, nullptr, array));
    factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
  }
  // The skeleton generator reads these two files from the Templates folder.
  // AMissingTemplateLeavesNoSkeletonAndNamesAreEscapedInLiterals shows that it writes no skeleton
  // while the header template is absent.
  void WriteTemplates(const std::string& header, const std::string& source) {
    WriteHostFile(std::u16string(Templates) + u"HeaderTemplate.h", header);
    WriteHostFile(std::u16string(Templates) + u"SourceTemplate.cpp", source);
  }
  bool Exists(std::u16string_view path) { return std::filesystem::exists(Host(path)); }
  std::string Skeleton(const char16_t* file) { return ReadHostFile(std::u16string(Skeletons) + file); }

  RCPtr<Qv::LTestApplication> app_;
  RCPtr<Qv::LControlFactory> factory_;
  std::vector<RCPtr<Qv::LControlDescriptor>> descriptors_;
};

// Framework.Button is known to the factory, so it is left out of the list. The other two entries
// are sorted by name, dots become underscores behind an "L", and the name picks the base:
// "ControlPanel…" gives LPanel and "MyDialog" gives LDialog.
TEST_F(CodeGeneratorTest, TheClassListNamesTheApplicationsClassesSortedWithoutTheFrameworksOwn) {
  Describe(u"MyDialog", u"d");
  Describe(u"Framework.Button", u"b");
  Describe(u"ControlPanel.MainControl", u"m");
  EXPECT_EQ(Qv::SkinUtils::WriteClassList(), 0);
  EXPECT_EQ(ReadHostFile(ClassList), ListText({Entry("ControlPanel.MainControl", "LControlPanel_MainControl", "LPanel"),
                                              Entry("MyDialog", "LMyDialog", "LDialog")}));
  EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), 0);
  EXPECT_EQ(ReadHostFile(Registrations),
            "static void RegisterControlClasses(const ControlFactoryRCPtr & controlFactoryRCPtr)\n{\n"
            "\tcontrolFactoryRCPtr->RegisterControlClass(_T(\"ControlPanel.MainControl\"), "
            "LControl::Create<LControlPanel_MainControl>);\n"
            "\tcontrolFactoryRCPtr->RegisterControlClass(_T(\"MyDialog\"), LControl::Create<LMyDialog>);\n}\n");
  const auto written = std::filesystem::last_write_time(Host(Registrations));
  // The content is unchanged, so the writer returns 1 instead of 0, and the next check confirms
  // that it did not touch the file.
  EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), 1) << "unchanged";
  EXPECT_EQ(std::filesystem::last_write_time(Host(Registrations)), written);
  // Runs python3's json.tool on the host, so the list must be valid JSON as well as match the
  // expected bytes. The single quotes keep the host path as one shell word.
  EXPECT_EQ(std::system(("python3 -m json.tool '" + Host(ClassList) + "' > /dev/null").c_str()), 0);
}

// Stored entries keep their position and their stored C++ class and base, even where these differ
// from the derived ones (LMyZ, an empty base for AClass). "Gone" is not in use and is dropped. The
// two new classes follow sorted, and New.View gets LScrollView.
TEST_F(CodeGeneratorTest, ListedClassesKeepTheirPlaceAndNamesAndNewOnesFollowSorted) {
  WriteHostFile(ClassList, ListText({Entry("ZClass", "LMyZ", "LMyBase"), Entry("AClass", "LA", ""),
                                     Entry("Gone", "LGone", "LControl")}));
  for (const char16_t* name : {u"AClass", u"ZClass", u"New.View", u"Another"}) Describe(name, u"c");
  EXPECT_EQ(Qv::SkinUtils::WriteClassList(), 0);
  const std::string first = ReadHostFile(ClassList);
  EXPECT_EQ(first, ListText({Entry("ZClass", "LMyZ", "LMyBase"), Entry("AClass", "LA", ""),
                             Entry("Another", "LAnother", "LControl"), Entry("New.View", "LNew_View", "LScrollView")}));
  // The second run reads the file the first run wrote and must produce identical bytes.
  EXPECT_EQ(Qv::SkinUtils::WriteClassList(), 0);
  EXPECT_EQ(ReadHostFile(ClassList), first) << "write, read, write";
}

TEST_F(CodeGeneratorTest, NoApplicationClassGivesTheEmptyListAndHeader) {
  Describe(u"Framework.Button", u"b");
  EXPECT_EQ(Qv::SkinUtils::WriteClassList(), 0);
  // With only framework classes in use, the list holds no entries and the registration function
  // has an empty body.
  EXPECT_EQ(ReadHostFile(ClassList), "{\n \"version\": 1,\n \"classes\":\n [\n\n ]\n}");
  EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), 0);
  EXPECT_EQ(ReadHostFile(Registrations),
            "static void RegisterControlClasses(const ControlFactoryRCPtr & controlFactoryRCPtr)\n{\n}\n");
}

// The name table shows how the base is chosen. MyPanelDialog takes LDialog although it contains
// "Panel", and ControlPanel.View.Device takes LPanel although it contains "View". The last row
// turns two non-ASCII characters into four underscores, one per byte, just as the two-byte text in
// the identifier table gives "__".
TEST_F(CodeGeneratorTest, ClassNameAndIdentifierRules) {
  const struct {
    const char16_t* name;
    const char* cppClass;
    const char* base;
  } classes[] = {
      {u"ControlPanel.MainControl", "LControlPanel_MainControl", "LPanel"},
      {u"ControlPanel.Panel.BufferSize", "LControlPanel_Panel_BufferSize", "LPanel"},
      {u"ControlPanel.View.Device", "LControlPanel_View_Device", "LPanel"},
      {u"MyPanelDialog", "LMyPanelDialog", "LDialog"},
      {u"ListView", "LListView", "LScrollView"},
      {u"MyTabControl", "LMyTabControl", "LTabControl"},
      {u"Plain", "LPlain", "LControl"},
      {u"Gr\u00fc\u00dfe", "LGr____e", "LControl"},
  };
  // An empty list means every result is derived from the name, never taken from a stored entry.
  const ControlClassList none;
  for (const auto& each : classes) {
    ControlClassInfo info;
    Qv::SkinUtils::GetControlClassInfo(each.name, none, info);
    EXPECT_EQ(Bytes(info.CppClass), each.cppClass);
    EXPECT_EQ(Bytes(info.CppBaseClass), each.base);
  }
  const struct {
    const char* text;
    const char* identifier;
  } identifiers[] = {{"a.b", "a_b"}, {"9lives", "_9lives"}, {"", "_"}, {"_x9", "_x9"}, {"\xC3\xA9", "__"}};
  for (const auto& each : identifiers) EXPECT_EQ(Bytes(Qv::SkinUtils::MakeIdentifier(Narrow(each.text))), each.identifier);
}

// The same name is treated two ways. In the JSON and in the _T literal the quote and the backslash
// are escaped and survive the round trip. In the C++ class each becomes '_', so My"Dia\log gives
// LMy_Dia_log.
TEST_F(CodeGeneratorTest, QuotesAndBackslashesInNamesNeitherBreakTheListNorEscapeTheLiteral) {
  Describe(u"My\"Dia\\log", u"d");
  EXPECT_EQ(Qv::SkinUtils::WriteClassList(), 0);
  ControlClassList list;
  ASSERT_EQ(Qv::SkinUtils::ReadClassList(list), 0) << ReadHostFile(ClassList);
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(Bytes(list.GetAt(0).Name), "My\"Dia\\log");
  EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), 0);
  EXPECT_NE(ReadHostFile(Registrations).find("_T(\"My\\\"Dia\\\\log\"), LControl::Create<LMy_Dia_log>)"),
            std::string::npos)
      << ReadHostFile(Registrations);
  // An edited list whose class is no identifier is kept out of the code.
  WriteHostFile(ClassList, ListText({Entry("X", "LX>); evil(); (<", "LControl")}));
  EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), 0);
  // The generated header leaves out the entry whose class is not an identifier, and the writer
  // still returns 0.
  EXPECT_EQ(ReadHostFile(Registrations).find("evil"), std::string::npos);
}

TEST_F(CodeGeneratorTest, AClassListThatIsNoneIsAFailureNotAnException) {
  // The malformed inputs are: text that is not JSON, an entry missing its base, a class that is
  // not a string, "classes" that is not an array, nesting 100000 levels deep, and text one byte
  // over MaxGeneratorFileSize.
  const std::string bad[] = {
      "not json",
      "{\"classes\": [{\"Name\": \"A\", \"C++ Class\": \"LA\"}]}",
      "{\"classes\": [{\"Name\": \"A\", \"C++ Class\": 5, \"C++ Base Class\": \"L\"}]}",
      "{\"classes\": 7}",
      std::string(100000, '[') + std::string(100000, ']'),
      std::string(Qv::SkinUtils::MaxGeneratorFileSize + 1, ' '),
  };
  for (const std::string& text : bad) {
    // Only the first 60 characters are traced, because two of the inputs run to 100000 characters
    // or more.
    SCOPED_TRACE(text.substr(0, 60));
    WriteHostFile(ClassList, text);
    ControlClassList list;
    // Each input must fail with E_FAIL rather than throw, must leave the list empty, and must make
    // the registration writer fail too instead of writing a header.
    EXPECT_EQ(Qv::SkinUtils::ReadClassList(list), E_FAIL);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(Qv::SkinUtils::WriteControlClassRegistrations(), E_FAIL);
  }
  WriteHostFile(ClassList, "[1, 2]");
  ControlClassList list;
  // A top-level array is valid JSON of another shape. It reads as success with no classes.
  EXPECT_EQ(Qv::SkinUtils::ReadClassList(list), 0) << "another shape is an empty list";
  EXPECT_EQ(list.GetCount(), 0u);
}

// In the golden header below, the "#include $BaseNameNoL$.h" line is gone, because LPanel is a
// framework base. The remaining placeholders are filled from the class and its base, with and
// without the leading L, and upper-cased for the guard.
const std::string HeaderTemplate =
    "#ifndef $CLASSNAMENOLTOUPPER$_H\n#include \"$BaseNameNoL$.h\"\nclass $ClassName$ : public $BaseName$ "
    "{ // $ClassNameNoL$ $BaseNameNoL$\n$ChildrenDeclarations$$ChildrenNotificationDeclarations$};\n";
// The golden source below shows which placeholders are filled. $BaseName$ and
// $ChildrenNotifications$ stay as written, while $ChildrenNotifiations$ receives the
// RegisterForNotification lines.
const std::string SourceTemplate =
    "#include \"$ClassNameNoL$.h\"\n$ClassName$ $BaseName$\n$ChildrenDefinitions$$ChildrenNotifiations$"
    "$ChildrenNotifications$\n$ChildrenNotificationMethods$";

TEST_F(CodeGeneratorTest, TheWorkedExampleAsGoldenFiles) {
  WriteTemplates(HeaderTemplate, SourceTemplate);
  WriteHostFile(ClassList, ListText({Entry("Sample.Panel", "LSamplePanel", "LPanel")}));
  Load({Describe(u"Sample.Panel", u"main", {Describe(u"Framework.Button", u"buttonOk")})});
  // The generator fails until the GeneratedCode folder exists, which the next line creates.
  ASSERT_EQ(Qv::SkinUtils::WriteSkeletonSources(), E_FAIL) << "no generated-code folder yet";
  std::filesystem::create_directories(Host(u"C:\\Skins\\GeneratedCode"));
  // The next run must start with no skeleton for the class, because existing skeletons are kept,
  // as the second run below shows.
  std::filesystem::remove(Host(std::u16string(Skeletons) + u"SamplePanel.h"));
  std::filesystem::remove(Host(std::u16string(Skeletons) + u"SamplePanel.cpp"));
  ASSERT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  // The child "buttonOk" becomes the member mButtonOkRCPtr ("m", the name capitalised, then
  // "RCPtr") and the handler OnButtonOkNotification. Its type, LButton, is the factory's class for
  // Framework.Button.
  EXPECT_EQ(Skeleton(u"SamplePanel.h"),
            "#ifndef SAMPLEPANEL_H\nclass LSamplePanel : public LPanel { // SamplePanel Panel\n"
            "\tRCPtr<class LButton>\t\t\t\tmButtonOkRCPtr;\n"
            "\tNHRESULT OnButtonOkNotification(const NotificationDistributorRCPtr & distributorRCPtr, const "
            "ConstNotificationRCPtr & notificationRCPtr);\n};\n");
  EXPECT_EQ(Skeleton(u"SamplePanel.cpp"),
            "#include \"SamplePanel.h\"\nLSamplePanel $BaseName$\n"
            "\t\tTHROW_IF_NULL(mButtonOkRCPtr = ButtonRCPtr::Downcast(GetChild(_T(\"buttonOk\"))), \"Child Control Not "
            "Found\");\n"
            "\t\tVERIFY_SUCCEEDED(mNotificationHandlerRCPtr->RegisterForNotification(&LSamplePanel::OnButtonOkNotification, "
            "mButtonOkRCPtr, NID_VALUE_CHANGE)); \n"
            "$ChildrenNotifications$\n"
            "NHRESULT LSamplePanel::OnButtonOkNotification(const NotificationDistributorRCPtr & distributorRCPtr, const "
            "ConstNotificationRCPtr & notificationRCPtr)\n{\n\treturn NH_FORWARD_TO_BASE;\n}\n\n\n");
  // The include-all header has a guard around one include per class, named after the C++ class
  // without its L.
  const std::string pch = ReadHostFile(AppControls);
  EXPECT_NE(pch.find("#ifndef __APPCONTROLS_H__\n#define __APPCONTROLS_H__\n\n#include \"SamplePanel.h\"\n\n#endif // "
                     "__APPCONTROLS_H__\n"),
            std::string::npos);
  // The header must begin at offset 0 with "// " and 77 '=' characters, followed by the HeadURL
  // line.
  EXPECT_EQ(pch.rfind("// " + std::string(77, '=') + "\n// $HeadURL:  $\n", 0), 0u);

  // A second run keeps the developer's edits and leaves the include-all header untouched.
  WriteHostFile(std::u16string(Skeletons) + u"SamplePanel.cpp", "edited");
  const auto written = std::filesystem::last_write_time(Host(AppControls));
  EXPECT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  EXPECT_EQ(Skeleton(u"SamplePanel.cpp"), "edited");
  EXPECT_EQ(std::filesystem::last_write_time(Host(AppControls)), written);
  ControlClassList list;
  Qv::SkinUtils::ReadClassList(list);
  // The header's content is unchanged, so this writer also returns 1, like the registration
  // writer.
  EXPECT_EQ(Qv::SkinUtils::WriteAppControlsHeader(list), 1);
}

TEST_F(CodeGeneratorTest, OnlyEligibleUsedApplicationClassesGetSkeletons) {
  WriteTemplates(HeaderTemplate, SourceTemplate);
  std::filesystem::create_directories(Host(u"C:\\Skins\\GeneratedCode"));
  // Each entry is excluded for one reason, except D: T and S are not plain identifiers, N and B
  // lack the L prefix, P holds path characters, F maps to a registered framework class, U is never
  // used, C is used only as lowercase "c", and D2 repeats LDup.
  WriteHostFile(ClassList,
                ListText({Entry("T", "LT<int>", "LPanel"), Entry("S", "LA::B", "LPanel"), Entry("N", "NoL", "LPanel"),
                          Entry("B", "LBase", "Panel"), Entry("P", "L..\\\\..\\\\x", "LPanel"),
                          Entry("F", "LButton", "LControl"), Entry("U", "LUnused", "LPanel"),
                          Entry("C", "LCase", "LPanel"), Entry("D", "LDup", "LPanel"), Entry("D2", "LDup", "LDialog")}));
  Load({Describe(u"T", u"t"), Describe(u"S", u"s"), Describe(u"N", u"n"), Describe(u"B", u"b"), Describe(u"P", u"p"),
        Describe(u"F", u"f"), Describe(u"c", u"c"), Describe(u"D", u"d"), Describe(u"D2", u"d2")});
  EXPECT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  std::vector<std::string> files;
  for (const auto& file : std::filesystem::directory_iterator(Host(Skeletons))) files.push_back(file.path().filename());
  std::sort(files.begin(), files.end());
  // Only LDup passes every check, so only its two files are written.
  EXPECT_EQ(files, (std::vector<std::string>{"Dup.cpp", "Dup.h"}));
  EXPECT_NE(Skeleton(u"Dup.h").find("public LPanel"), std::string::npos) << "the first entry of a class wins";
  const std::string pch = ReadHostFile(AppControls);
  // Unused and Case get no skeleton but are still included, after the entries before them and in
  // list order. Dup is included once, and the framework class behind F is not included at all.
  EXPECT_NE(pch.find("#include \"Unused.h\"\n#include \"Case.h\"\n#include \"Dup.h\"\n\n#endif"), std::string::npos) << pch;
  EXPECT_EQ(pch.find("Button.h"), std::string::npos);
}

TEST_F(CodeGeneratorTest, TheFirstUserInPreOrderGivesTheMembersAndAFrameworkBaseDropsItsInclude) {
  std::filesystem::create_directories(Host(u"C:\\Skins\\GeneratedCode"));
  WriteHostFile(ClassList, ListText({Entry("Mine", "LMine", "LPanel"), Entry("Other", "LOther", "LMine")}));
  const auto inner = Describe(u"Mine", u"inner", {Describe(u"Framework.Unknown", u"deep")});
  // In pre-order the first Mine reached is "first", under Holder. Its children x.y (of class
  // Other) and inner (a Mine) give the members. Inner's own child "deep" is never reached.
  Load({Describe(u"Holder", u"h", {Describe(u"Mine", u"first", {Describe(u"Other", u"x.y"), inner})}),
        Describe(u"Other", u"o", {Describe(u"Framework.Button", u"ok")})});
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    // Existing skeletons are kept, so each pass empties the folder before writing new templates
    // with that line end.
    std::filesystem::remove_all(Host(Skeletons));
    WriteTemplates(std::string("#include \"$BaseNameNoL$.h\"") + lineEnd + "$ChildrenDeclarations$", "$ChildrenDefinitions$");
    ASSERT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
    const std::string mine = Skeleton(u"Mine.h");
    // The expected offset depends on the line end: an LF-terminated include line for the framework
    // base is removed, while a CR LF one stays at offset 0.
    EXPECT_EQ(mine.find("#include \"Panel.h\""), lineEnd[0] == '\r' ? 0u : std::string::npos) << mine;
    // "x.y" becomes mX_yRCPtr by the identifier rule, and its type LOther comes from the list.
    EXPECT_NE(mine.find("RCPtr<class LOther>\t\t\t\tmX_yRCPtr;"), std::string::npos) << "the first Mine's children";
    EXPECT_NE(mine.find("mInnerRCPtr"), std::string::npos);
    EXPECT_EQ(mine.find("mDeepRCPtr"), std::string::npos) << "a match's own children are not searched";
    EXPECT_EQ(Skeleton(u"Other.h").rfind("#include \"Mine.h\"", 0), 0u) << "an application base keeps its include";
    // The downcast type is the C++ class without its L, plus "RCPtr".
    EXPECT_NE(Skeleton(u"Mine.cpp").find("mInnerRCPtr = MineRCPtr::Downcast"), std::string::npos);
  }
  // A child class neither listed nor known to the factory is taken as the framework's plain control.
  Load({Describe(u"Mine", u"m", {Describe(u"Framework.Unknown", u"u")})});
  std::filesystem::remove_all(Host(Skeletons));
  ASSERT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  // Framework.Unknown is neither in the list nor in the factory, so the member becomes LControl.
  EXPECT_NE(Skeleton(u"Mine.h").find("RCPtr<class LControl>\t\t\t\tmURCPtr;"), std::string::npos);
  Load({Describe(u"Mine", u"m", {Describe(u"Framework.Button", u"b")})});
  std::filesystem::remove_all(Host(Skeletons));
  ASSERT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  EXPECT_NE(Skeleton(u"Mine.h").find("RCPtr<class LButton>"), std::string::npos) << "the factory's class for the name";
}

TEST_F(CodeGeneratorTest, AMissingTemplateLeavesNoSkeletonAndNamesAreEscapedInLiterals) {
  std::filesystem::create_directories(Host(u"C:\\Skins\\GeneratedCode"));
  WriteHostFile(ClassList, ListText({Entry("Mine", "LMine", "LPanel")}));
  Load({Describe(u"Mine", u"m", {Describe(u"Framework.Button", u"a\"b")})});
  // Only the source template is written; this test has not written a header template yet.
  WriteHostFile(std::u16string(Templates) + u"SourceTemplate.cpp", "$ChildrenDefinitions$");
  EXPECT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  // With one template missing, neither file is written, yet the run still returns 0.
  EXPECT_FALSE(Exists(std::u16string(Skeletons) + u"Mine.cpp"));
  EXPECT_FALSE(Exists(std::u16string(Skeletons) + u"Mine.h"));
  WriteTemplates("x", "$ChildrenDefinitions$");
  EXPECT_EQ(Qv::SkinUtils::WriteSkeletonSources(), 0);
  // The child name a"b is escaped inside the _T literal of GetChild.
  EXPECT_NE(Skeleton(u"Mine.cpp").find("GetChild(_T(\"a\\\"b\"))"), std::string::npos) << Skeleton(u"Mine.cpp");
}

TEST_F(CodeGeneratorTest, CollectingStopsAtAnArrayInsideItself) {
  const auto loop = Describe(u"Outer", u"o", {Describe(u"Leaf", u"l")});
  // The skin's children now hold the descriptor itself.
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> itself;
  itself.AddItem(loop);
  // The descriptor is now one of its own skin's children, so collecting must notice the repeat and
  // stop instead of recursing forever.
  loop->GetSkin()->SetSubControls(itself);
  Qv::ConstRCPtrArray<Qv::LControlDescriptor, 1, 0> found;
  Qv::SkinUtils::CollectControlDescriptorsOfClass(loop, u"Nothing", found);
  EXPECT_EQ(found.GetCount(), 0u);
  // Clears the skin so the descriptor no longer holds itself through its skin's children before
  // TearDown drops descriptors_.
  loop->SetSkin(nullptr);
}

TEST_F(CodeGeneratorTest, ReplaceAllNeverSearchesWhatItPutIn) {
  Narrow text("a$X$b$X$");
  // The inserted text itself contains the pattern. Searching resumes after each replacement, so
  // each original "$X$" is wrapped exactly once.
  Qv::SkinUtils::ReplaceAll(text, Narrow("$X$"), Narrow("[$X$]"));
  EXPECT_EQ(Bytes(text), "a[$X$]b[$X$]");
  // An empty pattern leaves the text unchanged.
  Qv::SkinUtils::ReplaceAll(text, Narrow(""), Narrow("y"));
  EXPECT_EQ(Bytes(text), "a[$X$]b[$X$]");
}

}  // namespace
}  // namespace QvCodeGeneratorTests

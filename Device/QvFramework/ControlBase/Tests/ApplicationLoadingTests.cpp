// The control factory's application loading from the program's resources and from skin folders,
// in the JSON form and in the older XML form, the stored items it loads for the skin model
// afterwards, and saving below the designer's location. A program of its own: the skin root,
// the loaded application and the item loader are the process's.
#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QvControlTests {
namespace {

using String = Qv::StringT<WCHAR, char>;
using StorageType = Qv::LControlFactory::StorageType;

// User language passed to most loads. TableText below reads the texts stored under this same id,
// 9.
constexpr ULONG English = 9;

// Reads the whole file as bytes, in binary mode, so the parsers get its line endings unchanged. A
// file that cannot be opened gives an empty string, because the stream iterator ends at once.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document embedded as the resource "QvJSON" APPLICATION_DSC.
std::string EmbeddedDescriptor() { return FileText(LOADING_TEST_DESCRIPTOR); }

// A small application in the XML form (StringTables.xml, FrameworkStrings.xml, Skins.xml) and the
// same application as a JSON descriptor (Equivalent.dsc).
std::string XmlFixture(const std::string& name) { return FileText(std::string(LOADING_TEST_XML_FOLDER) + "/" + name); }

// Both trees hold equal descriptors at the same places. Equality of descriptors compares children
// by identity, so each pair is compared through a copy of the second that shares the first one's
// children.
void ExpectEqualTrees(const Qv::RCPtr<Qv::LControlDescriptor>& expected, const Qv::RCPtr<Qv::LControlDescriptor>& actual) {
  // An ASSERT in this void helper returns only from the current call. A missing descriptor or skin
  // ends that branch of the comparison, and the caller's loop over roots goes on.
  ASSERT_TRUE(expected);
  ASSERT_TRUE(actual);
  // Traces stack up as the recursion goes deeper, so a failure shows the chain of descriptor names
  // that leads to it.
  SCOPED_TRACE(Platform::ToUtf8(expected->GetName().GetCString()));
  ASSERT_TRUE(expected->GetSkin());
  ASSERT_TRUE(actual->GetSkin());
  // The copy's skin takes the expected skin's child list. Equals then finds identical children and
  // compares only this node's own fields. Children are compared one by one in the recursion below.
  const Qv::RCPtr<Qv::LControlDescriptor> copy = actual->Clone(String());
  copy->GetSkin()->ShareSubControls(expected->GetSkin()->GetSubControls());
  EXPECT_TRUE(expected->Equals(copy.Get()));
  const auto& expectedChildren = *expected->GetSkin()->GetSubControls();
  const auto& actualChildren = *actual->GetSkin()->GetSubControls();
  // Counts must match before indexing. Otherwise GetAt on the actual list could be asked for an
  // index it does not hold.
  ASSERT_EQ(actualChildren.GetCount(), expectedChildren.GetCount());
  for (ULONG index = 0; index < expectedChildren.GetCount(); ++index) {
    ExpectEqualTrees(expectedChildren.GetAt(index), actualChildren.GetAt(index));
  }
}

// Answers the entry's text in language 9. A null table, an unknown id, or an entry with no text in
// 9 all give an empty string, so a failed expectation shows "" instead of stopping the test.
std::u16string TableText(const Qv::ConstRCPtr<Qv::LStringTable>& table, const char16_t* id) {
  Qv::LStringTable::Entry entry;
  if (!table || !table->GetEntry(id, &entry)) return u"";
  return entry.texts.count(9) != 0 ? std::u16string(entry.texts.at(9).GetCString()) : u"";
}

class ApplicationLoadingTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Order matters. The root is cleared before the factory is made, so the factory keeps an empty
  // working location and loads from the location each test names. The root set afterwards is where
  // stored items (SharedComponents) and images are looked up. If the root were set first, the
  // factory would load from C:\Skins whatever it was told, as
  // TheWorkingLocationIsWhereTheFactoryLoadsAndSaves shows.
  void SetUp() override {
    FileSystemTest::SetUp();
    // Made without skin root, the factory has no working location and reads where it is told.
    Qv::SkinUtils::ClearSkinRootFolder();
    factory_ = Qv::LControlFactory::Create(u"Test");
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
  }

  // The factory is released first, which also unregisters it as the item loader. The process's
  // application descriptor is then reset, so the next test starts without one.
  void TearDown() override {
    factory_ = nullptr;
    Qv::SetApplicationDescriptor(nullptr);
    FileSystemTest::TearDown();
  }

  Qv::RCPtr<Qv::LApplicationDescriptor> Loaded() const { return factory_->GetApplicationDescriptor(); }

  // Writes the three XML documents into the folder. For example, C:\Xml gets
  // C:\Xml\StringTables.xml, C:\Xml\FrameworkStrings.xml and C:\Xml\Skins.xml, the file names
  // GetXmlSourceLocations gives for a folder.
  void WriteXmlFixture(const std::u16string& folder) const {
    for (const char* name : {"StringTables.xml", "FrameworkStrings.xml", "Skins.xml"}) {
      WriteHostFile(folder + u"\\" + Platform::ToUtf16(name), XmlFixture(name));
    }
  }

  Qv::RCPtr<Qv::LControlFactory> factory_;
};

TEST_F(ApplicationLoadingTest, LoadsLocalesSkinAndRootsFromResourcesAndFromASkinFolder) {
  // Runs twice over the same document. "::" loads it from the embedded resource, and C:\Store
  // loads it from the file written below. Each pass makes a new factory in SetUp's order (clear
  // root, create, set root), so the storage type starts as None again.
  for (const char16_t* location : {u"::", u"C:\\Store"}) {
    SCOPED_TRACE(Platform::ToUtf8(location));
    WriteHostFile(u"C:\\Store\\Application.dsc", EmbeddedDescriptor());
    Qv::SkinUtils::ClearSkinRootFolder();
    factory_ = Qv::LControlFactory::Create(u"Test");
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
    EXPECT_EQ(factory_->GetStorageType(), StorageType::None);

    ASSERT_EQ(factory_->LoadApplication(location, English), S_OK);
    EXPECT_EQ(factory_->GetStorageType(), StorageType::Json);
    // The first skin is current after a load. When nothing is loaded, the index is -1.
    EXPECT_EQ(factory_->GetCurrentSkinIndex(), 0);
    const Qv::RCPtr<Qv::LApplicationDescriptor> application = Loaded();
    ASSERT_TRUE(application);
    EXPECT_EQ(application->GetName(), u"Loading Test");
    ASSERT_EQ(application->GetLocales().GetCount(), 2u);
    EXPECT_EQ(application->GetLocales().GetAt(0), 9u);
    EXPECT_EQ(application->GetLocales().GetAt(1), 7u);
    ASSERT_EQ(application->GetSkins().GetCount(), 1u);
    const Qv::LAppSkin& skin = *application->GetSkins().GetAt(0);
    EXPECT_EQ(skin.GetName().Name, u"Default");
    EXPECT_EQ(TableText(skin.GetStringTable(), u"TITLE"), u"Kestrel Panel");

    const Qv::RCPtr<Qv::LControlDescriptor> main = factory_->FindRootDescriptor(u"mainControl");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetClassName(), u"Test.Main");
    EXPECT_GE(main->GetSkin()->FindChildIndex(u"title"), 0);
    const Qv::RCPtr<Qv::LControlDescriptor> menu = factory_->FindRootDescriptor(u"contextMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetClassName(), u"Test.Menu");
    // A root the descriptor does not hold answers null.
    EXPECT_FALSE(factory_->FindRootDescriptor(u"toolTip"));
  }
}

// The descriptor's locales are [9, 7]: a user's language is taken by its primary language when the
// list lacks the full id, and English stands in for any other.
TEST_F(ApplicationLoadingTest, StringTablesAnswerInTheUsersLanguageAsFarAsTheLocalesHaveIt) {
  struct Case {
    ULONG userLanguage;
    LONG chosen;
  };
  // Following the comment above, 0x0407 and 7 are listed as 7. 0x0807 is not listed but has
  // primary language 7, so 7 is chosen. 0x0409 reduces to 9. 0x040C reduces to 0x0C, which is not
  // listed, so English (9) is chosen.
  for (const Case& c : {Case{0x0407, 7}, Case{0x0807, 7}, Case{0x0409, 9}, Case{0x040C, 9}, Case{7, 7}}) {
    SCOPED_TRACE(c.userLanguage);
    // Language reads -1 until a load chooses one. Each pass ends by making a new factory, so this
    // holds on every pass.
    EXPECT_EQ(factory_->GetLanguage(), -1) << "before any load";
    ASSERT_EQ(factory_->LoadApplication(u"::", c.userLanguage), S_OK);
    EXPECT_EQ(factory_->GetLanguage(), c.chosen);
    EXPECT_EQ(Loaded()->GetLanguage(), static_cast<ULONG>(c.chosen));
    const Qv::ConstRCPtr<Qv::LStringTable> table = Loaded()->GetSkins().GetAt(0)->GetStringTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->language, c.chosen);
    // The fallback stays 9 whichever language is chosen.
    EXPECT_EQ(table->fallbackLanguage, 9);
    // The root is cleared before the next factory is made, so that factory also has no working
    // location and reads "::" from the resources.
    Qv::SkinUtils::ClearSkinRootFolder();
    factory_ = Qv::LControlFactory::Create(u"Test");
  }
}

// Two skins of one name share a root identifier; the load keeps one of their equal tables.
TEST_F(ApplicationLoadingTest, EqualStringTablesOfTheLoadedTreeExistOnce) {
  const std::string table = R"([{"id": "TITLE", "strings": [{"lcid": 9, "text": "Kestrel"}]}])";
  // Both skins are named Default and carry the same one-entry table text.
  WriteHostFile(u"C:\\Store\\Application.dsc", R"({"skins": [{"name": "Default", "stringTable": )" + table +
                                                   R"(}, {"name": "Default", "stringTable": )" + table + "}]}");
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Store", English), S_OK);
  const auto& skins = Loaded()->GetSkins();
  ASSERT_EQ(skins.GetCount(), 2u);
  // The check compares pointers: the second skin holds the very table object of the first, not an
  // equal copy.
  EXPECT_EQ(skins.GetAt(1)->GetStringTable().Get(), skins.GetAt(0)->GetStringTable().Get());
}

// Parts loaded afterwards still find their images below the root that loaded.
TEST_F(ApplicationLoadingTest, AFailedLoadAnswersEFailAndKeepsTheLoadedApplicationAndItsRoot) {
  WriteHostFile(u"C:\\Store\\Application.dsc", EmbeddedDescriptor());
  // The Broken document is cut off mid-array, so it does not parse. The Refused document parses,
  // but locales has the wrong type. The Knob part is a stored item under the skin root. It is
  // looked up only after the failed loads.
  WriteHostFile(u"C:\\Broken\\Application.dsc", R"({"skins": [)");
  WriteHostFile(u"C:\\Refused\\Application.dsc", R"({"locales": "nine"})");
  WriteHostFile(u"C:\\Skins\\SharedComponents\\Parts\\Knob.vpt",
                R"({"width": 4, "height": 5, "resize": "stretch", "imageFile": "knob.png", "imageLocX": 0,
                   "imageLocY": 0})");
  // The C:\Store load succeeds first, so the failures below have a loaded application, storage
  // type and root to keep.
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Store", English), S_OK);
  const Qv::RCPtr<Qv::LApplicationDescriptor> loaded = Loaded();
  // Only exactly "::" names the resources, so "::\" is read as a folder and fails like C:\Missing.
  // After each failure, the application object, storage type, skin index and roots are those of
  // the C:\Store load.
  for (const char16_t* location : {u"C:\\Broken", u"C:\\Refused", u"C:\\Missing", u"::\\"}) {
    SCOPED_TRACE(Platform::ToUtf8(location));
    EXPECT_EQ(factory_->LoadApplication(location, English), E_FAIL);
    EXPECT_EQ(Loaded().Get(), loaded.Get());
    EXPECT_EQ(factory_->GetStorageType(), StorageType::Json);
    EXPECT_EQ(factory_->GetCurrentSkinIndex(), 0);
    EXPECT_TRUE(factory_->FindRootDescriptor(u"mainControl"));
  }
  const Qv::RCPtr<Qv::LVisualPartDescriptor> knob = Qv::LVisualPartDescriptor::Find(u"Knob", true);
  ASSERT_TRUE(knob);
  // The part's file sits under C:\Skins, but its image resolves under C:\Store\Images, the folder
  // of the last successful load.
  EXPECT_EQ(knob->GetImage().file, u"C:\\Store\\Images\\knob.png");
}

// The XML form is then tried; the reason the JSON one failed is kept, without source paths.
TEST_F(ApplicationLoadingTest, AFailedJsonLoadKeepsItsReasonForTheFactoryAndTheDebugOutput) {
  WriteHostFile(u"C:\\Store\\Application.dsc", EmbeddedDescriptor());
  WriteHostFile(u"C:\\Broken\\Application.dsc", R"({"skins": [)");
  WriteHostFile(u"C:\\Refused\\Application.dsc", R"({"colorizers": [{"name": "x", "type": "solid", "color": "red"}]})");
  // Sparse: the size of a huge document without its bytes on the disk.
  WriteHostFile(u"C:\\Huge\\Application.dsc", "{}");
  // Extends the file to 512 << 20 = 536,870,912 bytes. The loader answers with the size reason
  // without reading any content.
  std::filesystem::resize_file(Host(u"C:\\Huge\\Application.dsc"), size_t{512} << 20);
  const struct {
    const char16_t* location;
    std::string reason;
  } cases[] = {
      {u"C:\\Broken", "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error"},
      {u"C:\\Refused", "color must start with '#'"},
      {u"C:\\Missing", "document could not be read"},
      {u"C:\\Huge", "document too large"},
      {u"C:\\Store", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.location));
    // The capture lives in the loop body, so it collects only the debug output of this pass.
    const Platform::Win32::Testing::DebugOutputCapture capture;
    // The result is not checked here. Only the kept reason and the debug output matter.
    factory_->LoadApplication(c.location, English);
    const std::string& reason = factory_->GetJsonLoadError();
    const std::vector<std::string> texts = capture.Texts();
    // The successful C:\Store load clears the reason left by the previous pass (C:\Huge) and
    // writes no debug output.
    if (c.reason.empty()) {
      EXPECT_TRUE(reason.empty()) << reason;
      EXPECT_TRUE(texts.empty());
      continue;
    }
    // rfind at position 0 answers 0 only when the reason begins with the expected text. Any detail
    // the parser appends after it is therefore allowed.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    ASSERT_EQ(texts.size(), 1u);
    // Exactly one debug line per failed load: the prefix, the same reason the factory keeps, the
    // method name, and a newline.
    EXPECT_EQ(texts[0], "Skin Load Error : " + reason + " : Qv::LControlFactory::LoadApplication\n");
  }
}

// A fresh factory whose first load fails keeps nothing. No application, storage type None, skin
// index -1, and no item loader registered, unlike after a successful load.
TEST_F(ApplicationLoadingTest, NothingLoadedStaysNothingAfterAFailure) {
  EXPECT_EQ(factory_->LoadApplication(u"C:\\Missing", English), E_FAIL);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(factory_->GetStorageType(), StorageType::None);
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), -1);
  EXPECT_EQ(Qv::ISkinItemLoader::Get(), nullptr);
}

TEST_F(ApplicationLoadingTest, StoredItemsLoadThroughTheFactoryOnceTheApplicationIsLoaded) {
  // Three stored items under the skin root: the part Fill, the non-client list Frame that places
  // Fill, and the look Glow that names both Fill and Frame.
  WriteHostFile(u"C:\\Skins\\SharedComponents\\Parts\\Fill.vpt",
                R"({"width": 8, "height": 6, "resize": "tile", "colorizer": {"type": "solid", "color": "#10203040"}})");
  WriteHostFile(u"C:\\Skins\\SharedComponents\\NonClientLists\\Frame.ncl",
                R"({"parts": [{"name": "Fill", "offsetLeft": 0}]})");
  WriteHostFile(u"C:\\Skins\\SharedComponents\\Looks\\Glow.lkd",
                R"({"clientPart": {"name": "Fill", "offsetLeft": 0, "offsetTop": 0, "offsetRight": 0,
                   "offsetBottom": 0}, "nonClientList": "Frame"})");
  // The look's file already exists, but with no loader registered the lookup finds nothing.
  EXPECT_FALSE(Qv::LLookDescriptorBase::Find(u"Glow", true)) << "no loader before loading";

  ASSERT_EQ(factory_->LoadApplication(u"::", English), S_OK);
  // A successful load registers the factory itself as the process's item loader.
  EXPECT_EQ(Qv::ISkinItemLoader::Get(), factory_.Get());
  const Qv::RCPtr<Qv::LLookDescriptorBase> look = Qv::LLookDescriptorBase::Find(u"Glow", true);
  ASSERT_TRUE(look);
  // The look's parts resolve to the same objects a direct Find answers, as the pointer checks
  // show, not to private copies.
  EXPECT_EQ(Qv::LVisualPartDescriptor::Find(u"Fill", false).Get(), look->GetClientPart()->GetVisualPart().Get());
  EXPECT_EQ(Qv::LNonClientList::Find(u"Frame", true).Get(), look->GetNonClientList().Get());

  Qv::StringArrayT<WCHAR, char> names;
  Qv::LLookDescriptorBase::GetLookNames(names, false);
  EXPECT_GE(names.Find(u"Glow", true, 0), 0);
  names.RemoveAll();
  // The factory lists exactly one part and one non-client list, the files written above.
  factory_->GetVisualPartNames(names);
  ASSERT_EQ(names.GetCount(), 1u);
  EXPECT_EQ(names.GetAt(0), u"Fill");
  names.RemoveAll();
  factory_->GetNonClientListNames(names);
  ASSERT_EQ(names.GetCount(), 1u);
  EXPECT_EQ(names.GetAt(0), u"Frame");

  // Releasing the last reference to the factory also unregisters it.
  factory_ = nullptr;
  EXPECT_EQ(Qv::ISkinItemLoader::Get(), nullptr) << "the loader goes with its factory";
}

// The designer works in the skin root that was set when the factory was made: it loads from there
// whatever location it is given, and saves there.
TEST_F(ApplicationLoadingTest, TheWorkingLocationIsWhereTheFactoryLoadsAndSaves) {
  WriteHostFile(u"C:\\Skins\\Application.dsc", EmbeddedDescriptor());
  // The fixture's factory was made while the root was cleared, so its working location is empty.
  EXPECT_TRUE(factory_->GetWorkingLocation().IsEmpty()) << "made before the skin root was set";
  factory_ = Qv::LControlFactory::Create(u"Test");
  EXPECT_EQ(factory_->GetWorkingLocation(), u"C:\\Skins");
  ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Elsewhere"), S_OK);
  // The location was taken when the factory was made. A later root change does not move it.
  EXPECT_EQ(factory_->GetWorkingLocation(), u"C:\\Skins") << "a copy";
  // Nothing is at C:\Missing, so success shows that the load read C:\Skins instead.
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Missing", English), S_OK);
  EXPECT_EQ(Loaded()->GetName(), u"Loading Test");
  ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);

  // The first save writes the descriptor under AppSkins and a generated header with a SID_ id for
  // TITLE. A second save of the same application answers S_FALSE, since the header is unchanged. A
  // null application answers E_FAIL.
  ASSERT_EQ(factory_->SaveApplication(Loaded()), S_OK);
  EXPECT_NE(ReadHostFile(u"C:\\Skins\\AppSkins\\Application.dsc").find("\"name\": \"Loading Test\""),
            std::string::npos);
  EXPECT_NE(ReadHostFile(u"C:\\Skins\\GeneratedCode\\StringTables.h").find("SID_TITLE"), std::string::npos);
  EXPECT_EQ(factory_->SaveApplication(Loaded()), S_FALSE) << "the header is unchanged";
  EXPECT_EQ(factory_->SaveApplication(nullptr), E_FAIL);

  const Qv::RCPtr<Qv::LApplicationDescriptor> saved = Loaded();
  // Each load builds a new application object, so the pointer differs from the saved one while the
  // content reads the same.
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Skins", English), S_OK);
  EXPECT_NE(Loaded().Get(), saved.Get());
  EXPECT_EQ(Loaded()->GetName(), u"Loading Test");
  EXPECT_TRUE(factory_->FindRootDescriptor(u"mainControl"));
}

TEST_F(ApplicationLoadingTest, AFolderWithoutApplicationDescriptorLoadsTheXmlFormEqualToItsJsonForm) {
  WriteHostFile(u"C:\\Json\\Application.dsc", XmlFixture("Equivalent.dsc"));
  // The JSON form is loaded first and kept as the reference for the XML comparison.
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Json", English), S_OK);
  const Qv::RCPtr<Qv::LApplicationDescriptor> json = Loaded();
  ASSERT_TRUE(json);

  // This folder holds no Application.dsc, so the load takes the XML form. The storage type then
  // reads Xml, and the factory is registered as item loader as for JSON.
  WriteXmlFixture(u"C:\\Xml");
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Xml", English), S_OK);
  EXPECT_EQ(factory_->GetStorageType(), StorageType::Xml);
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), 0);
  EXPECT_EQ(Qv::ISkinItemLoader::Get(), factory_.Get());
  // A second load of the same form holds the same skins, not those of both loads.
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Xml", English), S_OK);
  const Qv::RCPtr<Qv::LApplicationDescriptor> xml = Loaded();
  ASSERT_TRUE(xml);
  // The two loads must give two objects. Equal names, fonts, tables and descriptor trees then show
  // that both forms describe the same application.
  ASSERT_NE(xml.Get(), json.Get());
  EXPECT_EQ(xml->GetName(), json->GetName());
  ASSERT_EQ(xml->GetSkins().GetCount(), 1u);
  const Qv::LAppSkin& xmlSkin = *xml->GetSkins().GetAt(0);
  const Qv::LAppSkin& jsonSkin = *json->GetSkins().GetAt(0);
  EXPECT_EQ(xmlSkin.GetName().Name, jsonSkin.GetName().Name);
  EXPECT_TRUE(xmlSkin.GetFont()->Equals(jsonSkin.GetFont().Get()));
  EXPECT_EQ(xmlSkin.GetFont()->Family, u"DejaVu Sans") << "the skin font's translation";
  ASSERT_TRUE(xmlSkin.GetStringTable());
  EXPECT_TRUE(xmlSkin.GetStringTable()->HasEqualEntries(*jsonSkin.GetStringTable()));
  ASSERT_EQ(xmlSkin.GetRoots().GetCount(), jsonSkin.GetRoots().GetCount());
  for (ULONG index = 0; index < jsonSkin.GetRoots().GetCount(); ++index) {
    // ExpectEqualTrees compares each root and, recursively, every descendant at the same position.
    ExpectEqualTrees(jsonSkin.GetRoots().GetAt(index), xmlSkin.GetRoots().GetAt(index));
  }
  const Qv::RCPtr<Qv::LControlDescriptor> main = factory_->FindRootDescriptor(u"mainControl");
  ASSERT_TRUE(main);
  EXPECT_EQ(TableText(main->GetStringTable(), u"CAPTION"), u"Main");
  // The first sub-control of mainControl is ok. Its second look's base look is the very XmlGlow
  // item the process's lookup answers.
  const auto ok = main->GetSkin()->GetSubControls()->GetAt(0);
  EXPECT_EQ(ok->GetName(), u"ok");
  EXPECT_EQ(ok->GetSkin()->GetLookList()->GetAt(1)->GetBaseLook().Get(),
            Qv::LLookDescriptorBase::Find(u"XmlGlow", false).Get());
}

// Before a JSON load has chosen a language the XML copies answer in their second one, English.
TEST_F(ApplicationLoadingTest, XmlStringTablesAnswerInTheLanguageTheLastJsonLoadChose) {
  WriteXmlFixture(u"C:\\Xml");
  // Both passes use one factory. On the -1 pass no JSON load has yet chosen a language. On the 7
  // pass, a JSON load with 0x0407 first chooses 7, as in
  // StringTablesAnswerInTheUsersLanguageAsFarAsTheLocalesHaveIt.
  for (const LONG language : {-1, 7}) {
    SCOPED_TRACE(language);
    if (language != -1) {
      ASSERT_EQ(factory_->LoadApplication(u"::", 0x0407), S_OK);
    }
    // English is passed, yet the XML tables take the language chosen by the last JSON load, not
    // this argument.
    ASSERT_EQ(factory_->LoadApplication(u"C:\\Xml", English), S_OK);
    ASSERT_EQ(factory_->GetStorageType(), StorageType::Xml);
    const Qv::ConstRCPtr<Qv::LStringTable> skinTable = Loaded()->GetSkins().GetAt(0)->GetStringTable();
    ASSERT_TRUE(skinTable);
    EXPECT_EQ(skinTable->language, language);
    EXPECT_EQ(skinTable->fallbackLanguage, 9);
    const Qv::RCPtr<Qv::LControlDescriptor> main = factory_->FindRootDescriptor(u"mainControl");
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->GetStringTable());
    EXPECT_EQ(main->GetStringTable()->language, language);
    EXPECT_EQ(main->GetStringTable()->fallbackLanguage, 9);
    // The caption still reads through TableText's language 9 on both passes, through the fallback.
    EXPECT_EQ(TableText(main->GetStringTable(), u"CAPTION"), u"Main");
  }
}

TEST_F(ApplicationLoadingTest, AnXmlFormThatFailsLeavesTheLoadedApplicationAsItWas) {
  const struct {
    const char* file;
    const char* text;
  } breaks[] = {
      {"StringTables.xml", nullptr},
      {"FrameworkStrings.xml", "<Strings><StringTable>"},
      {"Skins.xml", R"(<Skins><Skin Name="S"><SubControl Name="nameless"/></Skin></Skins>)"},
  };
  // A JSON load comes first, so each failing XML load has an application and a Json storage type
  // to leave unchanged.
  ASSERT_EQ(factory_->LoadApplication(u"::", English), S_OK);
  const Qv::RCPtr<Qv::LApplicationDescriptor> loaded = Loaded();
  for (const auto& broken : breaks) {
    SCOPED_TRACE(broken.file);
    // Each break gets its own folder, named by appending the file name without a separator, such
    // as C:\BrokenStringTables.xml. The other two files in the folder stay valid.
    const std::u16string folder = u"C:\\Broken" + Platform::ToUtf16(broken.file);
    WriteXmlFixture(folder);
    const std::u16string path = folder + u"\\" + Platform::ToUtf16(broken.file);
    // With no text given, the file is removed, so the load lacks that document entirely.
    if (broken.text == nullptr) {
      std::filesystem::remove(Host(path));
    } else {
      WriteHostFile(path, broken.text);
    }
    EXPECT_EQ(factory_->LoadApplication(String(folder.c_str()), English), E_FAIL);
    EXPECT_EQ(Loaded().Get(), loaded.Get());
    EXPECT_EQ(factory_->GetStorageType(), StorageType::Json);
  }
}

// Only the exact location "::" maps to resource names. A folder gets the three file names, with
// one trailing backslash not doubled. "::\" is treated as a plain folder.
TEST_F(ApplicationLoadingTest, XmlDocumentsAreTheResourcesOfExactlyColonColonOrFilesOfTheFolder) {
  const struct {
    const char16_t* location;
    const char16_t* strings;
    const char16_t* frameworkStrings;
    const char16_t* skins;
  } cases[] = {
      {u"::", u"::APP_STRINGS", u"::FRAMEWORK_STRINGS", u"::APP_SKINS"},
      {u"C:\\Xml", u"C:\\Xml\\StringTables.xml", u"C:\\Xml\\FrameworkStrings.xml", u"C:\\Xml\\Skins.xml"},
      {u"C:\\Xml\\", u"C:\\Xml\\StringTables.xml", u"C:\\Xml\\FrameworkStrings.xml", u"C:\\Xml\\Skins.xml"},
      {u"::\\", u"::\\StringTables.xml", u"::\\FrameworkStrings.xml", u"::\\Skins.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.location));
    // This is a static lookup, so no load is needed.
    const auto sources = Qv::LControlFactory::GetXmlSourceLocations(c.location);
    EXPECT_EQ(sources.applicationStrings, c.strings);
    EXPECT_EQ(sources.frameworkStrings, c.frameworkStrings);
    EXPECT_EQ(sources.skins, c.skins);
  }
}

TEST_F(ApplicationLoadingTest, ImagesComeFromTheStorageTheApplicationWasLoadedFrom) {
  // Before any load, the factory lists no images and answers an empty path.
  EXPECT_EQ(factory_->GetImageNames().GetCount(), 0u);
  EXPECT_TRUE(factory_->GetImageFilePath(u"knob.png").IsEmpty());
  WriteHostFile(u"C:\\Skins\\Images\\Knob.png", "");
  WriteHostFile(u"C:\\Skins\\Images\\Dial.png", "");
  WriteXmlFixture(u"C:\\Xml");
  // Skins.xml is replaced by one part that uses Knob.png. Dial.png lies in the same images folder,
  // but no part names it.
  WriteHostFile(u"C:\\Xml\\Skins.xml", R"(<Skins><Part Name="XmlKnob" Width="4" Height="4" ResizeType="Tile" )"
                                           R"(ImageFile="Knob.png" ImageLocX="0" ImageLocY="0"/></Skins>)");
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Xml", English), S_OK);
  EXPECT_EQ(factory_->GetStorageType(), StorageType::Xml);
  const Qv::StringArrayT<WCHAR, char> xmlNames = factory_->GetImageNames();
  // XML storage lists one name, Knob.png, even though Dial.png is in the folder. The path resolves
  // under the skin root's Images folder, not under C:\Xml.
  ASSERT_EQ(xmlNames.GetCount(), 1u);
  EXPECT_EQ(xmlNames.GetAt(0), u"Knob.png");
  EXPECT_EQ(factory_->GetImageFilePath(u"Knob.png"), u"C:\\Skins\\Images\\Knob.png");
  const Qv::RCPtr<Qv::LVisualPartDescriptor> knob = Qv::LVisualPartDescriptor::Find(u"XmlKnob", false);
  ASSERT_TRUE(knob);
  EXPECT_EQ(knob->GetImage().file, u"C:\\Skins\\Images\\Knob.png");

  ASSERT_EQ(factory_->LoadApplication(u"::", English), S_OK);
  // After a JSON load from the resources, both files in C:\Skins\Images are listed.
  EXPECT_EQ(factory_->GetImageNames().GetCount(), 2u) << "the JSON storage lists the images folder";
}

}  // namespace
}  // namespace QvControlTests

// Applications that load from a skin folder, save to it and load back equal, with every record of
// the descriptor's registries kept, and a second save that writes the same bytes. Each row is a
// skin folder copied below the skin root, with the images its parts name placed beside it.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"

#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"

#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::RCPtr;

struct SkinFolder {
  const char* name;
  // The folder's files: Application.dsc, at the top or in AppSkins, and what it refers to.
  std::filesystem::path source;
  std::vector<std::u16string> images;
  // A fuzz seed instead: the one document as the descriptor, the skin file Night and the
  // control-skin file of (Framework.Panel, A), where the fuzz target places its input.
  std::filesystem::path seed;
};

void PrintTo(const SkinFolder& folder, std::ostream* out) { *out << folder.name; }

// Descriptor equality compares children by identity, which two loads never share. A probe copy of
// b takes a's children, so Equals compares every other field, and the walk goes on child by child.
bool SameTree(const Qv::LControlDescriptor& a, const Qv::LControlDescriptor& b) {
  const RCPtr<Qv::LControlDescriptor> probe = b.Clone(WideString());
  if (a.GetSkin() && probe->GetSkin()) probe->GetSkin()->ShareSubControls(a.GetSkin()->GetSubControls());
  if (!a.Equals(probe.Get())) return false;
  if (!a.GetSkin() || !b.GetSkin()) return true;
  const auto& mine = *a.GetSkin()->GetSubControls();
  const auto& theirs = *b.GetSkin()->GetSubControls();
  for (ULONG index = 0; index < mine.GetCount(); ++index) {
    if (!SameTree(*mine.GetAt(index), *theirs.GetAt(index))) return false;
  }
  return true;
}

bool SameSkin(const Qv::LSkinDescriptor& a, const Qv::LSkinDescriptor& b) {
  if (!(a.GetClassName() == b.GetClassName()) || !(a.GetSkinName() == b.GetSkinName())) return false;
  const Qv::LookList& mine = *a.GetLookList();
  const Qv::LookList& theirs = *b.GetLookList();
  if (mine.GetCount() != theirs.GetCount()) return false;
  for (ULONG index = 0; index < mine.GetCount(); ++index) {
    const Qv::LLookDescriptor* look = mine.GetAt(index).Get();
    const Qv::LLookDescriptor* other = theirs.GetAt(index).Get();
    if ((look == nullptr) != (other == nullptr)) return false;
    if (look != nullptr && look->GetBaseLook() != other->GetBaseLook()) return false;
  }
  const auto& children = *a.GetSubControls();
  if (children.GetCount() != b.GetSubControls()->GetCount()) return false;
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    if (!SameTree(*children.GetAt(index), *b.GetSubControls()->GetAt(index))) return false;
  }
  return true;
}

// The registries of a descriptor document as the reader registers them: the program finds these
// records by name at run time, whether a control of the tree uses them or not.
class DocumentRegistries {
 public:
  DocumentRegistries(const std::u16string& root, const std::string& text)
      : document_(Qv::JsonSkinFormat::Parse(reinterpret_cast<const unsigned char*>(text.data()), text.size())),
        reader_(root.c_str(), document_, cache_) {
    reader_.ReadRegistries(document_);
  }

  // Colorizers, parts, lists and looks are shared by content, so the same record read twice is one
  // object; the look-list entries of a look by their base look.
  std::set<const void*> Items() const {
    std::set<const void*> items;
    for (const WideString& name : Names("colorizers")) items.insert(reader_.FindColorizer(name).Get());
    for (const WideString& name : Names("parts")) items.insert(reader_.FindPart(name).Get());
    for (const WideString& name : Names("nonClientLists")) items.insert(reader_.FindNonClientList(name).Get());
    for (const WideString& name : Names("looks")) items.insert(reader_.FindLook(name)->GetBaseLook().Get());
    return items;
  }

  // Every control skin of this document is in other's, equal.
  testing::AssertionResult ControlSkinsIn(const DocumentRegistries& other) const {
    const Qv::JsonSkinFormat::Json* records = Qv::JsonSkinFormat::Optional(document_, "controls");
    if (records == nullptr) return testing::AssertionSuccess();
    for (const Qv::JsonSkinFormat::Json& record : *records) {
      const WideString className = Qv::JsonSkinFormat::ReadString(record["class"]);
      const WideString skinName = Qv::JsonSkinFormat::ReadString(record["skin"]);
      const RCPtr<Qv::LSkinDescriptor> kept = other.reader_.FindControlSkin(className, skinName);
      if (!kept || !SameSkin(*reader_.FindControlSkin(className, skinName), *kept)) {
        return testing::AssertionFailure() << "control skin " << record["class"] << " " << record["skin"];
      }
    }
    return testing::AssertionSuccess();
  }

 private:
  std::vector<WideString> Names(const char* registry) const {
    std::vector<WideString> names;
    const Qv::JsonSkinFormat::Json* records = Qv::JsonSkinFormat::Optional(document_, registry);
    if (records == nullptr) return names;
    for (const Qv::JsonSkinFormat::Json& record : *records) {
      names.push_back(Qv::JsonSkinFormat::ReadString(record["name"]));
    }
    return names;
  }

  const Qv::JsonSkinFormat::Json document_;
  Qv::ControlSkinCache cache_;
  Qv::JsonSkinReader reader_;
};

// Application equality with the roots compared as whole trees.
bool SameApplication(const Qv::LApplicationDescriptor& a, const Qv::LApplicationDescriptor& b) {
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> probeSkins;
  for (ULONG index = 0; index < b.GetSkins().GetCount(); ++index) {
    const Qv::LAppSkin& skin = *b.GetSkins().GetAt(index);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
    for (ULONG root = 0; root < skin.GetRoots().GetCount(); ++root) {
      const bool paired = index < a.GetSkins().GetCount() && root < a.GetSkins().GetAt(index)->GetRoots().GetCount();
      if (paired && !SameTree(*a.GetSkins().GetAt(index)->GetRoots().GetAt(root), *skin.GetRoots().GetAt(root))) {
        return false;
      }
      roots.AddItem(paired ? a.GetSkins().GetAt(index)->GetRoots().GetAt(root) : skin.GetRoots().GetAt(root));
    }
    probeSkins.AddItem(Qv::LAppSkin::Create(skin.GetName(), skin.GetFont(), skin.GetStringTable(), roots));
  }
  const RCPtr<Qv::LApplicationDescriptor> probe = Qv::LApplicationDescriptor::Create(b.GetName(), probeSkins);
  probe->GetLocales() = b.GetLocales();
  return a.Equals(probe.Get());
}

const std::filesystem::path Corpus = FUZZ_SKIN_CORPUS_FOLDER;

const SkinFolder SkinFolders[] = {
    {"fixture application", ROUND_TRIP_SKIN_FOLDER, {u"btn.png", u"mask.png", u"frame.png"}, {}},
    {"shipped panel", PANEL_SKIN_FOLDER, {}, {}},
    {"seed application", {}, {}, Corpus / "application.dsc"},
    {"seed control skin cycle", {}, {}, Corpus / "control-skin-cycle.skn"},
    {"seed skin file", {}, {}, Corpus / "skin-file.appskin"},
};

class JsonSkinRoundTripTest : public SkinTreeTest, public testing::WithParamInterface<SkinFolder> {
 protected:
  static constexpr const char16_t* SkinRoot = u"C:\\Skins";
  static constexpr const char* DescriptorFile = "AppSkins/Application.dsc";

  void SetUp() override {
    SkinTreeTest::SetUp();
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(SkinRoot), S_OK);
    const std::filesystem::path root = Host(SkinRoot);
    if (GetParam().seed.empty()) {
      std::filesystem::copy(GetParam().source, root, std::filesystem::copy_options::recursive);
    } else {
      for (const char* place : {"Application.dsc", "AppSkins/Night.appskin", "AppSkins/Framework.Panel/A.skn"}) {
        std::filesystem::create_directories((root / place).parent_path());
        std::filesystem::copy_file(GetParam().seed, root / place);
      }
    }
    // A descriptor at the top of its folder moves to where the writer puts it, so that the reload
    // reads what was saved.
    const std::filesystem::path top = root / "Application.dsc";
    if (std::filesystem::exists(top)) {
      std::filesystem::create_directories(root / "AppSkins");
      std::filesystem::rename(top, root / "AppSkins" / "Application.dsc");
    }
    for (const std::u16string& image : GetParam().images) Place(std::u16string(SkinRoot) + u"\\Images\\" + image);
  }

  // One back end loads and saves, as the control factory's does.
  RCPtr<Qv::LApplicationDescriptor> Load() {
    backend_.SetRootFolder(SkinRoot);
    RCPtr<Qv::LApplicationDescriptor> application;
    EXPECT_EQ(backend_.LoadApplicationDescriptor(application, u"Application.dsc"), S_OK);
    return application;
  }

  QVRESULT Save(const RCPtr<Qv::LApplicationDescriptor>& application) {
    return backend_.SaveApplication(application, u"Application.dsc");
  }

  // Every file below the skin root with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = Host(SkinRoot);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[std::filesystem::relative(entry.path(), root).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  Qv::JsonSkinStorageBackend backend_;
};

TEST_P(JsonSkinRoundTripTest, WhatIsSavedLoadsBackEqualAndSavesToTheSameBytes) {
  const RCPtr<Qv::LApplicationDescriptor> loaded = Load();
  ASSERT_TRUE(loaded);
  const std::string descriptor = Files().at(DescriptorFile);
  ASSERT_GE(Save(loaded), 0);
  const std::map<std::string, std::string> saved = Files();
  EXPECT_EQ(saved.count("GeneratedCode/StringTables.h"), 1u);

  // Kept with what the control skins, scroll bars and designer find by name.
  const DocumentRegistries before(SkinRoot, descriptor);
  const DocumentRegistries after(SkinRoot, saved.at(DescriptorFile));
  const std::set<const void*> items = before.Items();
  const std::set<const void*> kept = after.Items();
  EXPECT_TRUE(std::includes(kept.begin(), kept.end(), items.begin(), items.end()));
  EXPECT_TRUE(before.ControlSkinsIn(after));

  const RCPtr<Qv::LApplicationDescriptor> reloaded = Load();
  ASSERT_TRUE(reloaded);
  EXPECT_NE(reloaded.Get(), loaded.Get());
  EXPECT_TRUE(SameApplication(*loaded, *reloaded));
  EXPECT_TRUE(SameApplication(*reloaded, *loaded));

  EXPECT_EQ(Save(reloaded), S_FALSE);
  EXPECT_EQ(Files(), saved);
}

INSTANTIATE_TEST_SUITE_P(SkinFolders, JsonSkinRoundTripTest, testing::ValuesIn(SkinFolders),
                         [](const testing::TestParamInfo<SkinFolder>& info) {
                           std::string name = info.param.name;
                           for (char& unit : name) unit = std::isalnum(static_cast<unsigned char>(unit)) ? unit : '_';
                           return name;
                         });

}  // namespace
}  // namespace QvTests

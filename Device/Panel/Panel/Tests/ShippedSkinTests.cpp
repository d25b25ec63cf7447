// The panel's shipped application descriptor and pictures, as the program embeds them: what the
// views find in it, that every picture loads and covers the parts cut from it, that the source
// folder is a skin root the designer can open, and how the skin looks on screen. A program of its
// own: the loaded application and the named-bitmap cache are the process's.
#include "Device/Panel/Panel/Testing/ShippedSkinMarks.h"
#include "Device/Panel/Panel/Testing/ShippedSkinProbe.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace PanelTests {
namespace {

using ::testing::UnorderedElementsAreArray;
using Descriptor = Qv::RCPtr<Qv::LControlDescriptor>;

// Converts a framework string to UTF-8 through its C string, so the comparisons and gtest messages
// below all work on std::string.
std::string Utf8(const Qv::StringT<WCHAR, char>& text) { return Platform::ToUtf8(text.GetCString()); }

// Reads the "LABEL" entry of the descriptor's own string table only. When there is no table or no
// such entry, the label keeps its constructed value and the row carries that text.
std::string LabelOf(const Qv::LControlDescriptor& descriptor) {
  Qv::StringT<WCHAR, char> label;
  if (descriptor.GetStringTable()) descriptor.GetStringTable()->GetString(u"LABEL", &label);
  return Utf8(label);
}

// (parent path, name, class, visible, "LABEL" text) of a control of the tree.
using ControlRow = std::tuple<std::string, std::string, std::string, bool, std::string>;

// Walks depth first and in order: it adds a row for the descriptor and then rows for each
// sub-control of its skin, with the path grown by the descriptor's name. Roots are passed an empty
// parent path.
void CollectRows(const std::string& parent, const Qv::LControlDescriptor& descriptor, std::vector<ControlRow>& rows) {
  const std::string name = Utf8(descriptor.GetName());
  // The layout descriptor is dereferenced without a check, so every descriptor reached here must
  // carry one.
  rows.emplace_back(parent, name, Utf8(descriptor.GetClassName()), descriptor.GetLayoutDescriptor()->Visible,
                    LabelOf(descriptor));
  const Qv::RCPtr<Qv::LSkinDescriptor>& skin = descriptor.GetSkin();
  // A descriptor with no skin, or a skin with no sub-control list, is a leaf here.
  if (!skin || !skin->GetSubControls()) return;
  // A framework control's own children (a combo box's list) come with its class's skin; the views
  // neither bind nor list them.
  if (Utf8(descriptor.GetClassName()).rfind("Framework.", 0) == 0) return;
  // Paths join names with '/' in the form Find reads back. A root's children get just the root's
  // name, such as "mainControl", and their children get "mainControl/viewDevice".
  const std::string path = parent.empty() ? name : parent + "/" + name;
  // Indices run over the skin's sub-control list in its stored order. The test that reads these
  // rows compares them without regard to order.
  for (ULONG index = 0; index < skin->GetSubControls()->GetCount(); ++index) {
    CollectRows(path, *skin->GetSubControls()->GetAt(index), rows);
  }
}

// The descriptor at a path of names ("mainControl/viewDevice") below the skin's roots.
Descriptor Find(const Qv::LAppSkin& skin, const std::string& path) {
  // An empty `found` means the walk is still at the root level, so the first name is looked up
  // among the skin's roots and every later name among the children of the previous match.
  Descriptor found;
  size_t start = 0;
  // The `<=` lets the last name, the one after the final '/', be read. For
  // "mainControl/viewDevice" (22 characters) the first pass reads 0..11 "mainControl", the second
  // reads 12..22 "viewDevice" with find giving npos clamped to 22, and then start becomes 23 and
  // the loop ends.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::u16string name = Platform::ToUtf16(path.substr(start, end - start));
    if (!found) {
      const LONG index = skin.FindRootControlIndex(name.c_str());
      // An unknown root name ends the search with a null descriptor at once.
      if (index < 0) return nullptr;
      found = skin.GetRoots().GetAt(static_cast<ULONG>(index));
    } else {
      const Qv::RCPtr<Qv::LSkinDescriptor>& children = found->GetSkin();
      // A descriptor without a skin has no children to search, so the index falls to -1 and the
      // search returns null.
      const LONG index = children ? children->FindChildIndex(name.c_str()) : -1;
      if (index < 0) return nullptr;
      // The index from FindChildIndex is used directly on the sub-control list, so the two must
      // number children the same way.
      found = children->GetSubControls()->GetAt(static_cast<ULONG>(index));
    }
    start = end + 1;
  }
  return found;
}

// Counts matching names among all descendants, not the descriptor itself. Unlike CollectRows it
// also descends into "Framework." controls' class children.
ULONG CountNamed(const Qv::LControlDescriptor& descriptor, const char16_t* name) {
  ULONG count = 0;
  const Qv::RCPtr<Qv::LSkinDescriptor>& skin = descriptor.GetSkin();
  if (!skin || !skin->GetSubControls()) return 0;
  for (ULONG index = 0; index < skin->GetSubControls()->GetCount(); ++index) {
    const Qv::LControlDescriptor& child = *skin->GetSubControls()->GetAt(index);
    // Each child adds one if its own name matches, plus whatever matches in its own subtree.
    count += (child.GetName() == name ? 1 : 0) + CountNamed(child, name);
  }
  return count;
}

// Returns "" in three cases: no table, no entry for the id, or an entry with no text for locale 9.
// A missing string therefore compares equal to an expected empty text.
std::string TableText(const Qv::ConstRCPtr<Qv::LStringTable>& table, const char* id) {
  Qv::LStringTable::Entry entry;
  if (!table || !table->GetEntry(Platform::ToUtf16(id).c_str(), &entry) || entry.texts.count(9) == 0) return "";
  return Utf8(entry.texts.at(9));
}

// Reads the resource named APPLICATION_DSC of type QvJSON from the running program. If the
// resource is absent it returns a JSON null, which the callers' checks then reject.
nlohmann::json EmbeddedDocument() {
  const void* data = nullptr;
  ULONG size = 0;
  if (Qv::FindResourceData(u"APPLICATION_DSC", u"QvJSON", data, size) != S_OK) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // nlohmann::json::parse throws on malformed bytes, so a broken embedded descriptor fails the
  // calling test with an exception rather than a false result.
  return nlohmann::json::parse(bytes, bytes + size);
}

// The colour texts anywhere in the document.
void CollectColours(const nlohmann::json& value, std::vector<std::string>& colours) {
  // Arrays are searched element by element. After that loop, the is_object check below returns for
  // arrays and scalars alike.
  if (value.is_array()) {
    for (const nlohmann::json& element : value) CollectColours(element, colours);
  }
  if (!value.is_object()) return;
  // Every value of an object is searched in turn, including the colour values themselves, which
  // are strings and add nothing further.
  for (const auto& [key, element] : value.items()) {
    // get<std::string> throws if a "color" or "gradientEndColor" value is not a string, failing
    // the test.
    if (key == "color" || key == "gradientEndColor") colours.push_back(element.get<std::string>());
    CollectColours(element, colours);
  }
}

// Each test loads the embedded application afresh through a new factory. Skin() is valid only once
// SetUp's assertions have passed.
class ShippedSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every factory in this file is created with the same name, u"Panel".
    factory_ = Qv::LControlFactory::Create(u"Panel");
    // "::" is the source shared with the bitmap lookups below, where it prefixes a picture's file
    // name; the folder tests load from "C:\\Panel" instead.
    ASSERT_EQ(factory_->LoadApplication(u"::", GetUserDefaultLangID()), S_OK);
    application_ = factory_->GetApplicationDescriptor();
    ASSERT_TRUE(application_);
    // Exactly one skin is required, which is what lets Skin() always read index 0.
    ASSERT_EQ(application_->GetSkins().GetCount(), 1u);
  }

  // Drops the factory first and then clears the process-wide application descriptor. Without the
  // second step the next test would start with this test's application still loaded.
  void TearDown() override {
    factory_ = nullptr;
    Qv::SetApplicationDescriptor(nullptr);
  }

  // Dereferenced without a check; SetUp's count of one makes index 0 present.
  const Qv::LAppSkin& Skin() const { return *application_->GetSkins().GetAt(0); }

  // Held for the whole test so that root descriptors can be found through it.
  Qv::RCPtr<Qv::LControlFactory> factory_;
  // The descriptor the factory loaded; it is also the process's current application until TearDown
  // clears it.
  Qv::RCPtr<Qv::LApplicationDescriptor> application_;
};

// The skin has exactly two roots, and "toolTip" is checked to be absent as a root descriptor.
TEST_F(ShippedSkinTest, OneEnglishSkinWithTheMainControlAndTheContextMenuAsRoots) {
  ASSERT_EQ(application_->GetLocales().GetCount(), 1u);
  EXPECT_EQ(application_->GetLocales().GetAt(0), 9u);
  EXPECT_EQ(Skin().GetName().Name, u"Default_VeloxaQuillon");
  ASSERT_TRUE(Skin().GetFont());
  EXPECT_EQ(Skin().GetFont()->Family, u"DejaVu Sans");
  EXPECT_EQ(Skin().GetRoots().GetCount(), 2u);
  EXPECT_FALSE(factory_->FindRootDescriptor(u"toolTip"));

  // Found through the factory, not through Skin(), so this also checks the factory's own root
  // lookup.
  const Descriptor main = factory_->FindRootDescriptor(u"mainControl");
  ASSERT_TRUE(main);
  // The window takes the main control's size and keeps it.
  const Qv::LLayoutDescriptor& layout = *main->GetLayoutDescriptor();
  // The struct holds references into the layout so that both axes run through one loop.
  // SCOPED_TRACE names the failing axis.
  const struct {
    const char* axis;
    const Qv::LayoutSize& size;
    const Qv::LayoutSizeLimit& minimum;
    const Qv::LayoutSizeLimit& maximum;
    double expected;
  } axes[] = {{"x", layout.XSize, layout.XMinimum, layout.XMaximum, 324},
              {"y", layout.YSize, layout.YMinimum, layout.YMaximum, 200}};
  // A Self-kind size whose minimum and maximum are unreferenced and equal to it pins that axis:
  // 324 across and 200 down.
  for (const auto& axis : axes) {
    SCOPED_TRACE(axis.axis);
    EXPECT_EQ(axis.size.Kind, Qv::LayoutSize::Self);
    EXPECT_EQ(axis.size.AbsoluteOffset, axis.expected);
    EXPECT_FALSE(axis.minimum.Referenced);
    EXPECT_EQ(axis.minimum.AbsoluteOffset, axis.expected);
    EXPECT_FALSE(axis.maximum.Referenced);
    EXPECT_EQ(axis.maximum.AbsoluteOffset, axis.expected);
  }
}

// Builds the expected tree from shared path prefixes so that each row names its parent exactly as
// CollectRows builds it.
TEST_F(ShippedSkinTest, EveryControlTheViewsBindOrListIsThereWithItsClassVisibilityAndLabel) {
  const std::string view = "mainControl/viewDevice";
  const std::string properties = view + "/panelDriverStandardProperties";
  const std::string rates = properties + "/panelSampleRate";
  const std::string sizes = properties + "/panelBufferSize";
  const std::string label = "Framework.Label";
  const std::string combo = "Framework.ComboBox";
  const std::string button = "Framework.Button";
  const std::vector<ControlRow> expected = {
      {"", "mainControl", "ControlPanel.MainControl", true, "Veloxa Kestrel Control Panel"},
      {"", "contextMenu", "Framework.PopupMenu", false, ""},
      {"mainControl", "viewDevice", "ControlPanel.View.Device", true, ""},
      {view, "labelProductPicture", label, true, ""},
      {view, "labelProductName", label, true, "Veloxa Kestrel"},
      {view, "labelAttachedState", label, true, "Hardware Not Connected"},
      {view, "labelStreamingStatus", label, true, "Not Streaming"},
      {view, "panelDriverStandardProperties", "ControlPanel.Panel.DriverStandardProperties", true, ""},
      {view, "labelVersion", label, true, "Version"},
      {view, "labelVersionNumber", label, true, "N/A"},
      {view, "buttonSupport", button, true, "www.example.com"},
      {properties, "panelSampleRate", "ControlPanel.Panel.SampleRate", true, ""},
      {properties, "panelBufferSize", "ControlPanel.Panel.BufferSize", true, ""},
      // The panel shows it once bound; the clock warnings show by the clock status.
      {properties, "labelBufferInfo", label, false, ""},
      {properties, "comboBoxClockSource", combo, true, ""},
      {properties, "labelClockExternalAbsent", label, false, ""},
      {properties, "labelClockRateMismatch", label, false, ""},
      // The latencies are kept current but never shown.
      {properties, "labelInputLatencyLabel", label, false, ""},
      {properties, "labelInputLatency", label, false, ""},
      {properties, "labelOutputLatencyLabel", label, false, ""},
      {properties, "labelOutputLatency", label, false, ""},
      {properties, "labelRoundTripLatencyLabel", label, false, ""},
      {properties, "labelRoundTripLatency", label, false, ""},
      {rates, "labelSampleRate", label, true, "ASIO Sample Rate"},
      {rates, "comboBoxSampleRate", combo, true, ""},
      {sizes, "labelBufferSize", label, true, "Preferred Buffer Size"},
      {sizes, "labelBufferSizePow2", label, false, "Preferred Buffer Size"},
      {sizes, "comboBoxBuffer", combo, false, ""},
      {sizes, "buttonDec", button, true, "-"},
      {sizes, "slider", "Framework.Slider", true, ""},
      {sizes, "buttonInc", button, true, "+"},
      {sizes, "labelValue", label, true, "4096"},
  };
  // All roots are walked, so contextMenu's row appears beside mainControl's tree.
  std::vector<ControlRow> rows;
  for (ULONG index = 0; index < Skin().GetRoots().GetCount(); ++index) {
    CollectRows("", *Skin().GetRoots().GetAt(index), rows);
  }
  // The match ignores order, but each row must appear exactly once. An extra control, a missing
  // one or a changed class, visibility or label fails it.
  EXPECT_THAT(rows, UnorderedElementsAreArray(expected));

  // The track's ends, which the slider hides once it copied its thumb from the first: they come
  // with the slider's class skin, so the rows leave them out.
  for (const char* end : {"thumbStart", "thumbEnd"}) {
    // Find reaches into the slider's class children, which CollectRows skips because
    // "Framework.Slider" starts with "Framework.".
    const Descriptor thumb = Find(Skin(), sizes + "/slider/" + end);
    ASSERT_TRUE(thumb) << end;
    EXPECT_EQ(Utf8(thumb->GetClassName()), button) << end;
    // These track ends are visible in the descriptor; the slider test below shows that the made
    // control hides them.
    EXPECT_TRUE(thumb->GetLayoutDescriptor()->Visible) << end;
  }

  // The device view binds the sample-rate caption only when it is the one descendant of that name.
  const Descriptor device = Find(Skin(), view);
  ASSERT_TRUE(device);
  // Two controls named "labelSampleRate" anywhere below the device view, even inside framework
  // class skins, would fail this.
  EXPECT_EQ(CountNamed(*device, u"labelSampleRate"), 1u);
}

// Each id must sit in the table of the place its reader uses, so a string placed only in the
// skin's table does not satisfy a control-level case.
TEST_F(ShippedSkinTest, EveryStringIdIsInTheTableItsReaderLooksIn) {
  // Spelled once because the skin's table and mainControl's table must both carry the same
  // message.
  const std::string errorMessage =
      "This control panel must exit because the Driver Interface process was not found. If this error persists, "
      "you may need to reinstall the driver package.";
  const struct {
    const char* where;  // a control's path, or empty for the skin's own table
    const char* id;
    std::string text;
  } cases[] = {
      {"", "ATTACHED_STATE_ATTACHED", "Hardware Connected"},
      {"", "ATTACHED_STATE_NOT_ATTACHED", "Hardware Not Connected"},
      {"", "STREAMING_STATUS_STREAMING", "Streaming"},
      {"", "STREAMING_STATUS_NOT_STREAMING", "Not Streaming"},
      {"", "SAMPLE_RATE_LABEL_STREAMING", "Streaming Sample Rate"},
      {"", "SAMPLE_RATE_LABEL_NOT_STREAMING", "ASIO Sample Rate"},
      {"", "URL_SUPPORT", "https://www.example.com/support"},
      {"", "HARDWARE_CONFIG_ERROR_TITLE", "Error"},
      {"", "HARDWARE_CONFIG_ERROR_MESSAGE", errorMessage},
      {"mainControl", "HARDWARE_CONFIG_ERROR_TITLE", "Error"},
      {"mainControl", "HARDWARE_CONFIG_ERROR_MESSAGE", errorMessage},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_INTERNAL", "Internal"},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_SPDIF", "S/PDIF Coax"},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_SPDIF_OPTICAL", "S/PDIF Optical"},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_WORDCLOCK", "Word Clock"},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_ADAT", "ADAT"},
      {"mainControl/viewDevice/panelDriverStandardProperties", "CLOCK_SOURCE_AES", "AES"},
      {"mainControl/viewDevice/panelDriverStandardProperties/panelSampleRate", "SAMPLE_RATE_NOT_SUPPORTED_TITLE",
       "Veloxa Kestrel Error"},
      {"mainControl/viewDevice/panelDriverStandardProperties/panelSampleRate",
       "SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", "The Sample Rate"},
      // Two blanks after "available.".
      {"mainControl/viewDevice/panelDriverStandardProperties/panelSampleRate",
       "SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
       "is not supported by this control panel, but the driver reports that it is available.  Please download and "
       "install the latest driver package for your device."},
  };
  // Each case starts from the skin's own table.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " " + c.id);
    // There is no fallback: when a path is given, the control's table replaces the skin's, so the
    // id must be in that table itself.
    Qv::ConstRCPtr<Qv::LStringTable> table = Skin().GetStringTable();
    // Tests the first character only, which is enough to tell an empty path from a real one.
    if (*c.where != '\0') {
      const Descriptor descriptor = Find(Skin(), c.where);
      // A wrong path stops the test here rather than comparing against a null table.
      ASSERT_TRUE(descriptor);
      table = descriptor->GetStringTable();
    }
    // A null table or a missing entry reads as "", which no case below expects.
    EXPECT_EQ(TableText(table, c.id), c.text);
  }
}

// Checks the embedded document's parts against the pictures the bitmap cache decodes, so a picture
// that fails to load or is too small is caught here.
TEST_F(ShippedSkinTest, EveryPictureLoadsAndCoversEveryRectangleCutFromIt) {
  const nlohmann::json document = EmbeddedDocument();
  // Guards against the null EmbeddedDocument returns when the resource is missing.
  ASSERT_TRUE(document.is_object());
  std::set<std::string> pictures;
  // at() throws if the document has no "parts", failing the test.
  for (const nlohmann::json& part : document.at("parts")) {
    // A part may name an image, a mask, both or neither; each named file is checked against its
    // own corner.
    for (const char* file : {"imageFile", "maskFile"}) {
      if (!part.contains(file)) continue;
      const std::string name = part.at(file).get<std::string>();
      SCOPED_TRACE(part.at("name").get<std::string>() + " on " + name);
      pictures.insert(name);
      // Chooses the key prefix, so an image is read at imageLocX/imageLocY and a mask at
      // maskLocX/maskLocY.
      const std::string corner = std::string(file) == "imageFile" ? "image" : "mask";
      const LONG left = part.at(corner + "LocX").get<LONG>();
      const LONG top = part.at(corner + "LocY").get<LONG>();
      const Qv::ConstRCPtr<Qv::LBitmap> bitmap =
          Qv::LBitmap::GetCachedBitmap(Qv::StringT<WCHAR, char>(Platform::ToUtf16("::" + name).c_str()));
      ASSERT_TRUE(bitmap) << "no picture, or one that does not decode";
      LONG x = 0, y = 0, width = 0, height = 0;
      // Only the width and height are used; x and y are filled but not read.
      bitmap->GetRootArea(x, y, width, height);
      EXPECT_GE(left, 0);
      EXPECT_GE(top, 0);
      // The part's rectangle must fit inside the picture. For example, a part at X 300 that is 24
      // wide needs a picture at least 324 wide.
      EXPECT_LE(left + part.at("width").get<LONG>(), width);
      EXPECT_LE(top + part.at("height").get<LONG>(), height);
    }
  }
  // The set sorts and removes duplicates, so this asks for exactly these nine files, each used by
  // at least one part, in this sorted order.
  EXPECT_THAT(pictures, ::testing::ElementsAre("backgroundLarge.png", "brisco.png", "driverComboBox.png",
                                               "productImageSmall.png", "productLogoSmall.png",
                                               "slider_thumb_focused_small.png", "slider_thumb_normal_small.png",
                                               "slider_track_focused_small.png", "slider_track_normal_small.png"));
}

TEST_F(ShippedSkinTest, TheComboBoxsLeftEndRunsDownItsLeftSide) {
  // Looks up the closed combo box's non-client list by name. The test stops if it is absent.
  const Qv::RCPtr<Qv::LNonClientList> closed = Qv::LNonClientList::Find(u"ComboBox.Pellam.Closed", false);
  ASSERT_TRUE(closed);
  ASSERT_GE(closed->GetDockedParts().GetCount(), 1u);
  // Compares the first docked part's string form as a whole, so any change to any of its fields
  // fails the test.
  EXPECT_EQ(Utf8(closed->GetDockedParts().GetAt(0)->ToString()), "11:0:0:0:0:ComboBox.Pellam.Closed.l");
}

// Writers give colours nine characters; the shorter forms read with other alphas.
TEST_F(ShippedSkinTest, EveryColourHasAllFourChannels) {
  // Walks the whole embedded document, not only its parts.
  std::vector<std::string> colours;
  CollectColours(EmbeddedDocument(), colours);
  // Without this check, a document with no colours would pass the loop without testing anything.
  EXPECT_FALSE(colours.empty());
  for (const std::string& colour : colours) {
    SCOPED_TRACE(colour);
    // Nine characters in all, for example "#FF112233".
    EXPECT_EQ(colour.size(), 9u);
    // Only characters from the second one on are checked, and only uppercase hex digits are
    // allowed; lowercase fails. The first character is not checked here.
    EXPECT_EQ(colour.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);
  }
}

// The source folder lies as a skin root: the descriptor at its top, the pictures in its images
// folder, where a folder load looks for them.
class ShippedSkinFolderTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Copies the source folder to C:\Panel, the descriptor passed through the edit first.
  void WriteFolder(const std::function<void(nlohmann::json&)>& edit = nullptr) {
    // The source folder comes from the PANEL_SKIN_FOLDER macro.
    const std::filesystem::path source(PANEL_SKIN_FOLDER);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      // Only files are copied; directories are skipped.
      if (!entry.is_regular_file()) continue;
      std::string relative = std::filesystem::relative(entry.path(), source).string();
      // Separators become backslashes so that the target is a Windows path. Only the top-level
      // "Application.dsc" can then match the name below; a file of that name in a subfolder would
      // not.
      std::replace(relative.begin(), relative.end(), '/', '\\');
      std::ifstream in(entry.path(), std::ios::binary);
      // The whole file is read as bytes, so every file that is not edited is copied unchanged.
      std::string content(std::istreambuf_iterator<char>(in), {});
      if (edit && relative == "Application.dsc") {
        nlohmann::json document = nlohmann::json::parse(content);
        edit(document);
        // An edited descriptor is written back with tab indentation, not in its original
        // formatting.
        content = document.dump(1, '\t');
      }
      // Every copy lands under C:\Panel with its relative path kept.
      WriteHostFile(Platform::ToUtf16("C:\\Panel\\" + relative), content);
    }
  }

  // The folder's application loaded by a factory that knows the classes, and a window of 300 x 300
  // whose top control the controls are made under; let go before the file system is checked.
  void LoadWithWindow(std::initializer_list<std::pair<const char16_t*, Qv::LControlDescriptor::CreateFunction>> classes) {
    // Classes are registered before the load, and the app is given the factory only after the load
    // succeeds. A failed ASSERT returns from this helper alone and leaves the window and top
    // control null, which TearDown's checks allow for.
    app_ = new Qv::LTestApplication();
    factory_ = Qv::LControlFactory::Create(u"Panel");
    for (const auto& [name, create] : classes) factory_->RegisterControlClass(name, create);
    ASSERT_EQ(factory_->LoadApplication(u"C:\\Panel", GetUserDefaultLangID()), S_OK);
    app_->SetControlFactory(factory_);
    // The window has no parent, and its rectangle is set before the root control is attached.
    window_ = new Qv::LRootWindow(nullptr);
    window_->SetWindowRect({0, 0, 300, 300});
    // A plain control named "top" becomes the window's root and is placed at 0,0 and 300 x 300.
    // The controls under test are made under it.
    top_ = new Qv::LControl(nullptr, u"top");
    window_->SetRootControl(top_);
    Qv::Testing::Describe(top_, Qv::Testing::At(0, 0, 300, 300));
  }
  // The root is detached and the factory taken from the app before the process-wide descriptor is
  // cleared. Then the references are dropped, and the base TearDown, which checks the file system,
  // runs last.
  void TearDown() override {
    if (window_) window_->SetRootControl(nullptr);
    if (app_) app_->SetControlFactory(nullptr);
    Qv::SetApplicationDescriptor(nullptr);
    top_ = nullptr;
    window_ = nullptr;
    factory_ = nullptr;
    app_ = nullptr;
    FileSystemTest::TearDown();
  }

  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::RCPtr<Qv::LControlFactory> factory_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<Qv::LControl> top_;
};

// Uses a local factory rather than LoadWithWindow, so no app, window or registered classes are
// involved.
TEST_F(ShippedSkinFolderTest, TheSourceFolderLoadsAsASkinRoot) {
  WriteFolder();
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Panel");
  // Loads from the copied folder, the same kind of load LoadWithWindow uses.
  EXPECT_EQ(factory->LoadApplication(u"C:\\Panel", GetUserDefaultLangID()), S_OK);
  EXPECT_TRUE(factory->FindRootDescriptor(u"mainControl"));
  // The load set the process-wide descriptor, so it is cleared here as well as in TearDown.
  Qv::SetApplicationDescriptor(nullptr);
}

// A root control of the class and skin, of that size, as a view that used it would hold one.
nlohmann::json RootUsing(const nlohmann::json& model, const char* name, const char* className, const char* skin,
                         double width, double height) {
  // The model's whole layout is copied first, so every field other than the three sizes set below
  // stays as the model has it.
  nlohmann::json root = {{"name", name}, {"class", className}, {"skin", skin}, {"layout", model["layout"]}};
  // Both limits get the same self-referenced zero form, unlike the main control's limits, which
  // are pinned to its size.
  const nlohmann::json unlimited = {{"reference", "self"}, {"relOffset", 0.0}, {"absOffset", 0.0}};
  for (const auto& [axis, size] : {std::pair{"xPlacement", width}, std::pair{"yPlacement", height}}) {
    // The size is Self-kind with the given absolute offset, for example 40 across and 20 down for
    // the buttons.
    root["layout"][axis]["size"] = {{"reference", "self"}, {"relOffset", 0.0}, {"absOffset", size}};
    root["layout"][axis]["minSize"] = unlimited;
    root["layout"][axis]["maxSize"] = unlimited;
  }
  return root;
}

// The framework's controls made from their shipped skins: buttons with their fourteen looks, and
// scroll bars whose steps, track and thumb the bar binds and lays out along its axis.
TEST_F(ShippedSkinFolderTest, ButtonsCarryFourteenLooksAndScrollBarsBuildFromTheirParts) {
  // The model is taken as a copy, not a reference, so the four push_back calls cannot leave it
  // dangling when the array grows.
  WriteFolder([](nlohmann::json& document) {
    nlohmann::json& roots = document["skins"][0]["subControls"];
    const nlohmann::json model = roots[0];
    roots.push_back(RootUsing(model, "buttonSmall", "Framework.Button", "Button.Small", 40, 20));
    roots.push_back(RootUsing(model, "buttonLink", "Framework.Button", "Button.Hyperlink", 40, 20));
    roots.push_back(RootUsing(model, "barVertical", "Framework.ScrollBar", "ScrollBar.Vertical", 12, 200));
    roots.push_back(RootUsing(model, "barHorizontal", "Framework.ScrollBar", "ScrollBar.Horizontal", 200, 12));
  });
  // Only these three classes are registered, and "Framework.ScrollChannel" is made as a plain
  // LPanel.
  LoadWithWindow({{u"Framework.Button", &Qv::LControl::Create<Qv::LButton>},
                  {u"Framework.ScrollBar", &Qv::LControl::Create<Qv::LScrollbar>},
                  {u"Framework.ScrollChannel", &Qv::LControl::Create<Qv::LPanel>}});
  const Qv::RCPtr<Qv::LControlFactory>& factory = factory_;
  const Qv::RCPtr<Qv::LControl>& top = top_;

  for (const char16_t* name : {u"buttonSmall", u"buttonLink"}) {
    // Each button is made under the top control from its root descriptor.
    const Qv::RCPtr<Qv::LControl> button = factory->CreateControl(factory->FindRootDescriptor(name), top);
    ASSERT_TRUE(dynamic_cast<Qv::LButton*>(button.Get())) << Utf8(name);
    // Fourteen looks, for both the small and the hyperlink skin.
    EXPECT_EQ(button->GetLookCount(), 14u) << Utf8(name);
    // Each made control is destroyed before the next is made.
    button->Destroy();
  }
  struct Case {
    const char16_t* name;
    LONG orientation;
  };
  // Each case pairs a bar's root name with the orientation it must report.
  for (const Case& test : {Case{u"barVertical", Qv::LScrollbar::Vertical}, Case{u"barHorizontal", Qv::LScrollbar::Horizontal}}) {
    SCOPED_TRACE(Utf8(test.name));
    const Qv::RCPtr<Qv::LControl> made = factory->CreateControl(factory->FindRootDescriptor(test.name), top);
    const Qv::RCPtr<Qv::LScrollbar> bar(dynamic_cast<Qv::LScrollbar*>(made.Get()));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->GetOrientation(), test.orientation);
    ASSERT_TRUE(bar->GetThumb());
    EXPECT_EQ(bar->GetThumb()->GetLookCount(), 14u);
    // The steps are the children "dec" and "inc", and both must be buttons.
    EXPECT_TRUE(dynamic_cast<Qv::LButton*>(bar->GetChild(u"dec").Get()));
    EXPECT_TRUE(dynamic_cast<Qv::LButton*>(bar->GetChild(u"inc").Get()));
    const Qv::RCPtr<Qv::LControl> channel = bar->GetChild(u"channel");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->GetLookCount(), 3u);
    // Index 1 reads y and index 0 reads x, so both bars are measured along their own axis.
    const LONG along = test.orientation == Qv::LScrollbar::Vertical ? 1 : 0;
    const auto alongOf = [along](Qv::PointT<double> point) { return along == 1 ? point.y : point.x; };
    // The bar is 200 long, and 200 - 176 = 24 of that goes to the two steps.
    EXPECT_EQ(alongOf(channel->GetSize()), 176) << "the bar less its two steps";
    // A tenth of 176 is 17.6, which rounds to 18.
    EXPECT_EQ(bar->GetThumbLength(), 18) << "a tenth of the track, rounded";
    bar->SetNormalizedValue(1.0);
    // At the top value the thumb ends at the track's far end: 176 - 18 = 158.
    EXPECT_EQ(alongOf(bar->GetThumb()->GetPosition()), 176 - 18);
    bar->Destroy();
  }
}

// The context menu's rows: a check box at their left, the hot-key label at their right, so that a
// label starts after the check box and 20 pixels and the hot-key label ends 4 pixels from the edge.
TEST_F(ShippedSkinFolderTest, TheContextMenuShowsMenuRowsWithCheckBoxAndHotKeyLabel) {
  // The context menu needs no added roots, so the folder is copied without edits.
  WriteFolder();
  // Menu items, buttons and labels are registered as well, since the rows are made of them.
  LoadWithWindow({{u"Framework.PopupMenu", &Qv::LControl::Create<Qv::LPopupMenu>},
                  {u"Framework.MenuItem", &Qv::LControl::Create<Qv::LMenuListBoxItem>},
                  {u"Framework.Button", &Qv::LControl::Create<Qv::LButton>},
                  {u"Framework.Label", &Qv::LControl::Create<Qv::LLabel>}});
  const Qv::RCPtr<Qv::LControl> made = factory_->CreateControl(factory_->FindRootDescriptor(u"contextMenu"), top_);
  auto* popup = dynamic_cast<Qv::LPopupMenu*>(made.Get());
  ASSERT_NE(popup, nullptr);
  // One item at index 0 and a separator at index 1, so row 0 is the "Open" item.
  const Qv::RCPtr<Qv::LMenuDescriptor> menu(new Qv::LMenuDescriptor());
  menu->InsertItem(0, u"Open", u"NID_OPEN", true, true);
  menu->InsertSeparator(1);
  // A return of 0 is the success the test requires.
  ASSERT_EQ(popup->SetMenuDescriptor(menu), 0);
  const Qv::RCPtr<Qv::LMenuListBoxItem> row = popup->GetMenuRow(0);
  ASSERT_TRUE(row);
  // A menu row carries the same fourteen looks as a button.
  EXPECT_EQ(row->GetLookCount(), 14u);
  EXPECT_TRUE(row->GetCheckBox());
  EXPECT_TRUE(row->GetHotKeyLabel());
  EXPECT_EQ(popup->GetRowHeight(), 20);
  // The expected width is the sum the test spells out, with LabelGap read from the class so the
  // check follows that constant.
  EXPECT_EQ(popup->GetBaseWidth(), 4 + 12 + Qv::LPopupMenu::LabelGap + 4);
  made->Destroy();
}

// The buffer-size panel's slider: three looks (the disabled one shows the normal track), a hidden
// 12 x 12 button at each end of its client area, and between them a thumb copied from the start
// one, with the fourteen looks of a button made of the two thumb pictures.
TEST_F(ShippedSkinFolderTest, TheSmallSliderRunsAButtonThumbBetweenItsTwoTrackEnds) {
  // The slider root is 70 x 20, built from the first root's layout.
  WriteFolder([](nlohmann::json& document) {
    nlohmann::json& roots = document["skins"][0]["subControls"];
    roots.push_back(RootUsing(roots[0], "sliderSmall", "Framework.Slider", "Slider.Small", 70, 20));
  });
  // Buttons must be registered, since the slider's track ends and thumb are made as buttons.
  LoadWithWindow({{u"Framework.Button", &Qv::LControl::Create<Qv::LButton>},
                  {u"Framework.Slider", &Qv::LControl::Create<Qv::LSlider>}});
  const Qv::RCPtr<Qv::LControlFactory>& factory = factory_;
  const Qv::RCPtr<Qv::LControl>& top = top_;

  const Qv::RCPtr<Qv::LControl> made = factory->CreateControl(factory->FindRootDescriptor(u"sliderSmall"), top);
  const Qv::RCPtr<Qv::LSlider> slider(dynamic_cast<Qv::LSlider*>(made.Get()));
  ASSERT_TRUE(slider);
  // Three looks for the slider itself, as against the fourteen of its button children.
  EXPECT_EQ(slider->GetLookCount(), 3u);
  const Qv::RCPtr<Qv::LControl> start = slider->GetChild(u"thumbStart");
  const Qv::RCPtr<Qv::LControl> end = slider->GetChild(u"thumbEnd");
  for (const Qv::RCPtr<Qv::LControl>& trackEnd : {start, end}) {
    ASSERT_TRUE(dynamic_cast<Qv::LButton*>(trackEnd.Get()));
    SCOPED_TRACE(Utf8(trackEnd->GetName()));
    // Each end is 12 x 12 and hidden on the made control, though its descriptor is visible.
    EXPECT_EQ(trackEnd->GetSize(), (Qv::PointT<double>{12, 12}));
    EXPECT_FALSE(trackEnd->IsVisible());
    EXPECT_EQ(trackEnd->GetLookCount(), 14u);
  }
  // Children are placed from the client area's origin.
  const Qv::RectT<double> client = slider->GetClientRect(-1);
  // Positions count from the client area's origin, so the start end sits at 0 and the end's right
  // edge at the client width.
  EXPECT_EQ(start->GetPosition().x, 0) << "at the client area's left edge";
  EXPECT_EQ(end->GetPosition().x + 12, client.width) << "and at its right edge";
  EXPECT_EQ(start->GetPosition().y, end->GetPosition().y);
  // (6, 6) is the centre of a 12 x 12 end.
  EXPECT_EQ(slider->GetHotSpot(), (Qv::PointT<LONG>{6, 6}));
  ASSERT_TRUE(slider->GetThumb());
  EXPECT_TRUE(slider->GetThumb()->IsVisible());
  EXPECT_EQ(slider->GetThumb()->GetLookCount(), 14u);
  struct Case {
    double value;
    double x;
  };
  // The thumb's travel is the distance between the two ends' origins.
  const double length = end->GetPosition().x - start->GetPosition().x;
  // Values 0, 0.5 and 1 map to the start end, the midpoint and the end end, while y stays on the
  // ends' row.
  for (const Case& test : {Case{0.0, start->GetPosition().x}, Case{0.5, start->GetPosition().x + length / 2},
                           Case{1.0, end->GetPosition().x}}) {
    SCOPED_TRACE(test.value);
    slider->SetNormalizedValue(test.value);
    const Qv::PointT<double> thumb = slider->GetThumb()->GetPosition();
    EXPECT_EQ(thumb, (Qv::PointT<double>{test.x, start->GetPosition().y}));
    // The thumb's place is cut to whole pixels and mapped back, and it must give exactly the value
    // that was set.
    EXPECT_DOUBLE_EQ(slider->PositionToNormalized(static_cast<LONG>(thumb.x), static_cast<LONG>(thumb.y)), test.value)
        << "the thumb's place reads back as its value";
  }
  // A click lands where the pointer is over the track, the hot spot and the look's margin taken off.
  slider->SetNormalizedValue(0.0);
  // The page step is set to the whole range of 1.0.
  slider->SetPageStep(1.0);
  // The pointer is 10 pixels past the hot spot, with the client area's x added. The expected value
  // is therefore 10 out of the travel length.
  const Qv::PointT<LONG> click{static_cast<LONG>(client.x) + 10 + 6, 10};
  slider->LeftClickAction(new Qv::LMouseButtonParam(Qv::LControl::LeftButton, click));
  EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), 10 / length);
  slider->Destroy();
}

// Each control inside its parent's client area, the main control of its window's size. A control
// drawn outside its parent (a combo box's drop-down list) is left out with what it holds.
void ExpectInsideItsParent(const Qv::LControl& parent) {
  // Children are checked against the width and height only, since their positions count from the
  // client area's origin.
  const Qv::RectT<double> client = parent.GetClientOffset();
  for (ULONG index = 0; index < parent.GetChildren().Count(); ++index) {
    const Qv::LControl& child = *parent.GetChildren().GetAt(index, Qv::LControl::InsertionOrder);
    SCOPED_TRACE(Utf8(child.GetName()));
    // An unclipped child is skipped before the recursion, so nothing it holds is checked either.
    if (!child.GetClipToParent()) continue;
    EXPECT_GE(child.GetPosition().x, 0);
    EXPECT_GE(child.GetPosition().y, 0);
    EXPECT_LE(child.GetPosition().x + child.GetSize().x, client.width);
    EXPECT_LE(child.GetPosition().y + child.GetSize().y, client.height);
    // A zero-sized control fails even when it lies inside its parent.
    EXPECT_GT(child.GetSize().x, 0);
    EXPECT_GT(child.GetSize().y, 0);
    // The check descends through every clipped level of the tree.
    ExpectInsideItsParent(child);
  }
}

// The shipped main control made in a window of its size, laid out; let go with the object.
class ShippedMainWindow {
 public:
  // app_ and factory_ exist before the body runs, as members are initialised in declaration order.
  // Any early return leaves window_ null, so Top() answers null and the test's ASSERT_NE stops it.
  ShippedMainWindow() {
    app_->SetControlFactory(factory_);
    const Descriptor main = Qv::Testing::LoadShippedSkin(*factory_);
    if (!main) return;
    // The window takes the shipped skin's width and height.
    window_ = Qv::LRootWindow::Create({0, 0, Qv::Testing::ShippedSkinWidth, Qv::Testing::ShippedSkinHeight}, u"Panel");
    if (!window_) return;
    // The main control is made with the window as its parent and becomes its root.
    window_->SetRootControl(factory_->CreateControl(main, window_));
    // One idle pass runs, after which the tests read the controls' positions and sizes.
    window_->OnIdle(true);
  }
  // Detaches the root and the factory and clears the process-wide descriptor. The members are then
  // released in reverse order: window, factory, app.
  ~ShippedMainWindow() {
    if (window_) window_->SetRootControl(nullptr);
    app_->SetControlFactory(nullptr);
    Qv::SetApplicationDescriptor(nullptr);
  }
  // A copy would run this teardown twice over the same process-wide state.
  ShippedMainWindow(const ShippedMainWindow&) = delete;
  ShippedMainWindow& operator=(const ShippedMainWindow&) = delete;

  // Null when construction stopped early.
  const Qv::LControl* Top() const { return window_ ? window_->GetRootControl().Get() : nullptr; }

 private:
  const Qv::RCPtr<Qv::LFrameworkApp> app_ = new Qv::LTestApplication();
  const Qv::RCPtr<Qv::LControlFactory> factory_ = Qv::LControlFactory::Create(u"Panel");
  Qv::RCPtr<Qv::LRootWindow> window_;
};

// Every clipped control must sit inside its parent's client area.
TEST(ShippedSkinLayoutTest, EveryControlLiesInsideItsParentInTheMainWindow) {
  const ShippedMainWindow window;
  ASSERT_NE(window.Top(), nullptr);
  const Qv::LControl& top = *window.Top();
  // The main control must take the window's full size.
  EXPECT_EQ(top.GetSize().x, Qv::Testing::ShippedSkinWidth);
  EXPECT_EQ(top.GetSize().y, Qv::Testing::ShippedSkinHeight);
  ExpectInsideItsParent(top);
}

// The window rectangles of every control below `parent` that has no children of its own.
void CollectLeaves(const Qv::LControl& parent, std::vector<std::pair<std::string, Qv::RectT<double>>>& leaves) {
  // Only childless controls are recorded. Their rectangles are in root coordinates, so controls in
  // different parents can be compared.
  for (ULONG index = 0; index < parent.GetChildren().Count(); ++index) {
    const Qv::LControl& child = *parent.GetChildren().GetAt(index, Qv::LControl::InsertionOrder);
    // A control with children adds only its leaves, never its own rectangle.
    if (child.GetChildren().Count() > 0) {
      CollectLeaves(child, leaves);
      continue;
    }
    // GetPositionInRoot gives the place in root coordinates.
    const Qv::PointT<double> at = child.GetPositionInRoot();
    leaves.emplace_back(Utf8(child.GetName()), Qv::RectT<double>{at.x, at.y, child.GetSize().x, child.GetSize().y});
  }
}

// The buffer-size information and the two clock warnings sit in the column between the captions
// and the combo boxes, covering no caption, box or button in either buffer-size layout; the two
// warnings share their place, as only one shows at a time.
TEST(ShippedSkinLayoutTest, TheStatusIconsCoverNoOtherControl) {
  const ShippedMainWindow window;
  ASSERT_NE(window.Top(), nullptr);
  std::vector<std::pair<std::string, Qv::RectT<double>>> leaves;
  CollectLeaves(*window.Top(), leaves);
  const std::set<std::string> icons{"labelBufferInfo", "labelClockExternalAbsent", "labelClockRateMismatch"};
  // The edges compare strictly, so rectangles that only touch do not overlap. For example, one at
  // x 0 that is 10 wide and one at x 10 do not, since 10 < 10 is false.
  const auto overlap = [](const Qv::RectT<double>& a, const Qv::RectT<double>& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  size_t iconsFound = 0;
  // Hidden leaves are included, because CollectLeaves ignores visibility, so both buffer-size
  // layouts are checked at once.
  for (const auto& [icon, place] : leaves) {
    if (icons.count(icon) == 0) continue;
    ++iconsFound;
    for (const auto& [other, otherPlace] : leaves) {
      // A control is not checked against itself, and the two clock warnings are not checked
      // against each other. Buffer info is still checked against each warning.
      if (other == icon || (icons.count(other) != 0 && icon != "labelBufferInfo" && other != "labelBufferInfo")) {
        continue;
      }
      EXPECT_FALSE(overlap(place, otherPlace)) << icon << " covers " << other;
    }
  }
  // Each icon must be found exactly once; a missing name lowers the count and a duplicate raises
  // it.
  EXPECT_EQ(iconsFound, icons.size());
}

// Each of the three low bytes must be above 0xC0; the top byte is ignored.
bool IsLight(uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) > 0xC0 && (pixel & 0xFF) > 0xC0;
}

TEST(ShippedSkinProbeTest, TheMainControlShowsItsPicturesWhereItsLayoutPutsThem) {
  // The app is held for the whole probe.
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  std::vector<uint32_t> shown;
  ASSERT_TRUE(Qv::Testing::DrawShippedSkin(shown));
  // One value per pixel, in rows of ShippedSkinWidth.
  ASSERT_EQ(shown.size(), size_t(Qv::Testing::ShippedSkinWidth) * Qv::Testing::ShippedSkinHeight);
  // Reads the pixel at row y, column x (index y times the width, plus x).
  const auto at = [&shown](LONG x, LONG y) { return shown[size_t(y) * Qv::Testing::ShippedSkinWidth + size_t(x)]; };
  EXPECT_TRUE(IsLight(at(4, 196))) << std::hex << at(4, 196) << ": the background picture in the corner";
  // Each mark must match its pixel exactly, and a mismatch names the mark.
  for (const PanelTesting::ShippedSkinMark& mark : PanelTesting::ShippedSkinMarks) {
    EXPECT_EQ(at(mark.x, mark.y), mark.colour) << mark.what;
  }
  // A hidden clock warning draws nothing.
  const uint32_t warning = at(13 + 130 + 8, 67 + 60 + 8);
  EXPECT_TRUE(IsLight(warning)) << std::hex << warning;
  // The probe leaves its application loaded, so it is cleared here before the next test.
  EXPECT_FALSE(Qv::GetApplicationDescriptor() == nullptr) << "the probe leaves the application loaded";
  Qv::SetApplicationDescriptor(nullptr);
}

}  // namespace
}  // namespace PanelTests

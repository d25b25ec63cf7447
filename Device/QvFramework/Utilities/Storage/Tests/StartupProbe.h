// The program's start-up constants with their values, and a global that reads them all from its
// construction, before main, to its destruction, after main. A constant read before it is built or
// after it is destroyed shows as a null or freed buffer, which the sanitizers report; a value that
// changed in between is reported and aborts the program, so the test that ran fails.
#pragma once

#include "Device/QvFramework/ObjectBase/NullRCPtr.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/System/DebugStream.h"
#include "Device/QvFramework/System/RegistryKey.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/SkinFormatKeys.h"
#include "Device/QvFramework/Utilities/Storage/StringConstants.h"
#include "Device/QvFramework/Utilities/Storage/TextConstants.h"
#include "Device/QvFramework/Utilities/Threading/Event.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace QvTests {

// One row of the wide-constant table: the constant's name for messages, a reference to the live
// constant so every check reads its current state, and the text it should hold.
struct WideConstant {
  const char* name;
  const Qv::StringT<WCHAR, char>& value;
  const char16_t* expected;
};

// Being inline, this table is one object shared by every source file that includes the header; the
// tests walk it for texts, lengths and cursor names, and WrongConstants walks it at start and at
// exit.
inline const WideConstant WideConstants[] = {
    {"EmptyString", Qv::EmptyString, u""},
    {"AppSkinExtension", Qv::AppSkinExtension, u"appskin"},
    {"AppSkinDotExtension", Qv::AppSkinDotExtension, u".appskin"},
    {"DescriptorExtension", Qv::DescriptorExtension, u"dsc"},
    {"DescriptorDotExtension", Qv::DescriptorDotExtension, u".dsc"},
    {"LookExtension", Qv::LookExtension, u"lkd"},
    {"LookDotExtension", Qv::LookDotExtension, u".lkd"},
    {"NonClientListExtension", Qv::NonClientListExtension, u"ncl"},
    {"NonClientListDotExtension", Qv::NonClientListDotExtension, u".ncl"},
    {"SkinExtension", Qv::SkinExtension, u"skn"},
    {"SkinDotExtension", Qv::SkinDotExtension, u".skn"},
    {"VisualPartExtension", Qv::VisualPartExtension, u"vpt"},
    {"VisualPartDotExtension", Qv::VisualPartDotExtension, u".vpt"},
    {"ApplicationName", Qv::ApplicationName, u"Application"},
    {"ApplicationDescriptorName", Qv::ApplicationDescriptorName, u"Application.dsc"},
    {"ImagesFolder", Qv::ImagesFolder, u"Images"},
    {"AppSkinsFolder", Qv::AppSkinsFolder, u"AppSkins"},
    {"FrameworkSkinName", Qv::FrameworkSkinName, u"Framework.Skinning"},
    {"SharedComponentsFolder", Qv::SharedComponentsFolder, u"SharedComponents"},
    {"SharedImagesFolder", Qv::SharedImagesFolder, u"SharedComponents\\Images"},
    {"SharedLooksFolder", Qv::SharedLooksFolder, u"SharedComponents\\Looks"},
    {"SharedNonClientListsFolder", Qv::SharedNonClientListsFolder, u"SharedComponents\\NonClientLists"},
    {"SharedSkinsFolder", Qv::SharedSkinsFolder, u"SharedComponents\\Skins"},
    {"SharedPartsFolder", Qv::SharedPartsFolder, u"SharedComponents\\Parts"},
    {"GeneratedCodeFolder", Qv::GeneratedCodeFolder, u"GeneratedCode"},
    {"ApplicationClassesFile", Qv::ApplicationClassesFile, u"Application.classes"},
    {"ControlClassRegistrationsFile", Qv::ControlClassRegistrationsFile, u"ControlClassRegistrations.h"},
    {"SuffixSeparator", Qv::SuffixSeparator, u"--"},
    {"SuffixJoiner", Qv::SuffixJoiner, u"_"},
    {"ApplicationCenterName", Qv::ApplicationCenterName, u"application"},
    {"ChildrenName", Qv::ChildrenName, u"Children"},
    {"DisplayVersionValue", Qv::DisplayVersionValue, u"DisplayVersion"},
    {"StyleSequenceIntroducer", Qv::StyleSequenceIntroducer, u"\x1B["},
    {"LineBreak", Qv::LineBreak, u"\n"},
    {"Space", Qv::Space, u" "},
    {"CursorAppStarting", Qv::CursorAppStarting, u"UI_CURSOR_APP_STARTING"},
    {"CursorArrow", Qv::CursorArrow, u"UI_CURSOR_ARROW"},
    {"CursorCross", Qv::CursorCross, u"UI_CURSOR_CROSS"},
    {"CursorDropCopy", Qv::CursorDropCopy, u"UI_CURSOR_DROP_COPY"},
    {"CursorDropMove", Qv::CursorDropMove, u"UI_CURSOR_DROP_MOVE"},
    {"CursorHand", Qv::CursorHand, u"UI_CURSOR_HAND"},
    {"CursorHelp", Qv::CursorHelp, u"UI_CURSOR_HELP"},
    {"CursorIBeam", Qv::CursorIBeam, u"UI_CURSOR_IBEAM"},
    {"CursorMag", Qv::CursorMag, u"UI_CURSOR_MAG"},
    {"CursorMagMinus", Qv::CursorMagMinus, u"UI_CURSOR_MAG_MINUS"},
    {"CursorMagPlus", Qv::CursorMagPlus, u"UI_CURSOR_MAG_PLUS"},
    {"CursorNoDrop", Qv::CursorNoDrop, u"UI_CURSOR_NO_DROP"},
    {"CursorRotate", Qv::CursorRotate, u"UI_CURSOR_ROTATE"},
    {"CursorSizeAll", Qv::CursorSizeAll, u"UI_CURSOR_SIZE_ALL"},
    {"CursorSizeNesw", Qv::CursorSizeNesw, u"UI_CURSOR_SIZE_NESW"},
    {"CursorSizeNs", Qv::CursorSizeNs, u"UI_CURSOR_SIZE_NS"},
    {"CursorSizeNwse", Qv::CursorSizeNwse, u"UI_CURSOR_SIZE_NWSE"},
    {"CursorSizeWe", Qv::CursorSizeWe, u"UI_CURSOR_SIZE_WE"},
    {"CursorSplitH", Qv::CursorSplitH, u"UI_CURSOR_SPLIT_H"},
    {"CursorSplitV", Qv::CursorSplitV, u"UI_CURSOR_SPLIT_V"},
    {"CursorUpArrow", Qv::CursorUpArrow, u"UI_CURSOR_UP_ARROW"},
    {"CursorWait", Qv::CursorWait, u"UI_CURSOR_WAIT"},
};

// A key's constant is named after it with the first letter in upper case.
struct NarrowConstant {
  const char* name;
  // A reference, so each check reads the key object itself rather than a copy taken when the table
  // was built.
  const std::string& value;
};

// #name turns the identifier into the row's name text, so a row's name and its constant always
// come from the same word.
#define QV_SKIN_KEY(name) {#name, Qv::SkinKey::name}
inline const NarrowConstant SkinKeys[] = {
    QV_SKIN_KEY(AbsOffset),
    QV_SKIN_KEY(Anchor),
    QV_SKIN_KEY(Children),
    QV_SKIN_KEY(Class),
    QV_SKIN_KEY(Client),
    QV_SKIN_KEY(ClientPart),
    QV_SKIN_KEY(Color),
    QV_SKIN_KEY(Colorizer),
    QV_SKIN_KEY(ColorizerAlphaMod),
    QV_SKIN_KEY(Colorizers),
    QV_SKIN_KEY(Controls),
    QV_SKIN_KEY(CreateParams),
    QV_SKIN_KEY(Docked),
    QV_SKIN_KEY(Family),
    QV_SKIN_KEY(Font),
    QV_SKIN_KEY(GradientEndColor),
    QV_SKIN_KEY(GradientEndX),
    QV_SKIN_KEY(GradientEndY),
    QV_SKIN_KEY(GradientStartX),
    QV_SKIN_KEY(GradientStartY),
    QV_SKIN_KEY(Height),
    QV_SKIN_KEY(Help),
    QV_SKIN_KEY(Id),
    QV_SKIN_KEY(ImageFile),
    QV_SKIN_KEY(ImageLocX),
    QV_SKIN_KEY(ImageLocY),
    QV_SKIN_KEY(InheritsFromParent),
    QV_SKIN_KEY(LOrder),
    QV_SKIN_KEY(Layout),
    QV_SKIN_KEY(Lcid),
    QV_SKIN_KEY(Locales),
    QV_SKIN_KEY(LookList),
    QV_SKIN_KEY(Looks),
    QV_SKIN_KEY(MaskFile),
    QV_SKIN_KEY(MaskLocX),
    QV_SKIN_KEY(MaskLocY),
    QV_SKIN_KEY(MaxSize),
    QV_SKIN_KEY(MinSize),
    QV_SKIN_KEY(Name),
    QV_SKIN_KEY(NonClientList),
    QV_SKIN_KEY(NonClientLists),
    QV_SKIN_KEY(OffsetBottom),
    QV_SKIN_KEY(OffsetLeft),
    QV_SKIN_KEY(OffsetRight),
    QV_SKIN_KEY(OffsetTop),
    QV_SKIN_KEY(Parent),
    QV_SKIN_KEY(Part),
    QV_SKIN_KEY(Parts),
    QV_SKIN_KEY(Position),
    QV_SKIN_KEY(Reference),
    QV_SKIN_KEY(RelOffset),
    QV_SKIN_KEY(Resize),
    QV_SKIN_KEY(Self),
    QV_SKIN_KEY(Size),
    QV_SKIN_KEY(SizeIsRelative),
    QV_SKIN_KEY(Skin),
    QV_SKIN_KEY(Skins),
    QV_SKIN_KEY(Storage),
    QV_SKIN_KEY(StringTable),
    QV_SKIN_KEY(Strings),
    QV_SKIN_KEY(Style),
    QV_SKIN_KEY(SubControls),
    QV_SKIN_KEY(Suffixes),
    QV_SKIN_KEY(TabStop),
    QV_SKIN_KEY(Text),
    QV_SKIN_KEY(Type),
    QV_SKIN_KEY(Value),
    QV_SKIN_KEY(Version),
    QV_SKIN_KEY(Visible),
    QV_SKIN_KEY(Width),
    QV_SKIN_KEY(XAbsOffset),
    QV_SKIN_KEY(XAlignment),
    QV_SKIN_KEY(XOverflow),
    QV_SKIN_KEY(XPlacement),
    QV_SKIN_KEY(XRelOffset),
    QV_SKIN_KEY(YAbsOffset),
    QV_SKIN_KEY(YAlignment),
    QV_SKIN_KEY(YOverflow),
    QV_SKIN_KEY(YPlacement),
    QV_SKIN_KEY(YRelOffset),
    QV_SKIN_KEY(ZOrder),
};
#undef QV_SKIN_KEY

// The same pattern as the skin keys: the name text comes from the identifier given to the macro.
#define QV_SKIN_VALUE(name) {#name, Qv::SkinValue::name}
inline const NarrowConstant SkinValues[] = {
    QV_SKIN_VALUE(Solid),
    QV_SKIN_VALUE(LinearGradient),
    QV_SKIN_VALUE(RadialGradient),
    QV_SKIN_VALUE(Internal),
    QV_SKIN_VALUE(External),
    QV_SKIN_VALUE(Bool),
    QV_SKIN_VALUE(Integer),
    QV_SKIN_VALUE(Real),
    QV_SKIN_VALUE(String),
    QV_SKIN_VALUE(Center),
    QV_SKIN_VALUE(Stretch),
    QV_SKIN_VALUE(Tile),
    QV_SKIN_VALUE(Clip),
    QV_SKIN_VALUE(Expand),
    QV_SKIN_VALUE(Wrap),
};
#undef QV_SKIN_VALUE

// Lowers only an ASCII capital first letter by adding 32, the distance from 'A' to 'a'; for
// example LOrder gives lOrder. An empty name, or one starting with any other character, comes back
// as it was. The parameter is taken by value, so the caller's text is untouched.
inline std::string LowerFirst(std::string name) {
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
  return name;
}

// The names of the constants that do not hold their values now.
inline std::vector<std::string> WrongConstants() {
  // Collects every mismatch rather than stopping at the first, so a failure lists all constants
  // that are off; an empty result means everything held.
  std::vector<std::string> wrong;
  for (const WideConstant& constant : WideConstants) {
    // The constant's units are copied into a std::u16string up to the first null and compared with
    // the expected text.
    if (std::u16string(constant.value.GetCString()) != constant.expected) wrong.push_back(constant.name);
  }
  // Both narrow tables are walked by one loop through spans; each value must equal its name with
  // the first letter lowered.
  for (const std::span<const NarrowConstant> table : {std::span<const NarrowConstant>(SkinKeys), std::span<const NarrowConstant>(SkinValues)}) {
    for (const NarrowConstant& constant : table) {
      if (constant.value != LowerFirst(constant.name)) wrong.push_back(constant.name);
    }
  }
  // These constants have no table row, so each is checked by hand: an empty narrow string, the two
  // separator lengths and an alphabet of 64 characters.
  if (Qv::EmptyNarrowString.GetLength() != 0) wrong.push_back("EmptyNarrowString");
  if (Qv::SuffixSeparatorLength != 2) wrong.push_back("SuffixSeparatorLength");
  if (Qv::SuffixJoinerLength != 1) wrong.push_back("SuffixJoinerLength");
  if (std::string(Qv::Base64Alphabet).size() != 64) wrong.push_back("Base64Alphabet");
  // Each null holder converts to bool; any one that tests true holds a pointer, and all such cases
  // are reported once under the name NullRCPtr.
  if (Qv::NullRCPtr<Qv::LRefCountedObject> || Qv::NullRCPtr<Qv::LTaggableObject> || Qv::NullRCPtr<Qv::LIBuffer> ||
      Qv::NullRCPtr<Qv::LEvent> || Qv::NullRCPtr<Qv::LRegistryKey> || Qv::NullRCPtr<Qv::LStringTable> ||
      Qv::NullRCPtr<Qv::LStringTable, std::atomic<Qv::LStringTable*>>) {
    wrong.push_back("NullRCPtr");
  }
  return wrong;
}

// Reads every constant at construction and keeps what it found, and holds the framework string
// table so it can query it again in the destructor. The tests read the stored results; the
// destructor checks again after main and aborts the program if anything changed.
class StartupProbe {
 public:
  // Members are initialised in declaration order, which matches this list: the constant check runs
  // first, then the table is taken, then the debug port is read.
  StartupProbe()
      : m_wrongAtStart(WrongConstants()),
        m_table(Qv::GetFrameworkStringTable()),
        m_debugPortAtStart(Qv::GetDebugOutput().GetPort()) {}

  // Also writes to the debug output, which must still be there.
  ~StartupProbe() {
    Qv::GetDebugOutput().NarrowStream() << "start-up probe leaves" << std::endl;
    // The same check as at construction, now run after main.
    const std::vector<std::string> wrong = WrongConstants();
    Qv::StringT<WCHAR, char> caption;
    // Asks the kept table for a known caption; a false answer shows the table no longer gives it.
    const bool answered = m_table->GetString(u"STARTUP_ERROR_CAPTION", &caption);
    // Returns quietly only when all constants held, the table answered and the caption reads
    // Error; every other outcome falls through to the report.
    if (wrong.empty() && answered && caption == u"Error") return;
    // Writes to stderr, not the debug output, giving the count of wrong constants, the first of
    // them or a dash, and whether the table answered.
    std::fprintf(stderr, "start-up constants changed before exit: %zu wrong, first %s; table %s\n", wrong.size(),
                 wrong.empty() ? "-" : wrong.front().c_str(), answered ? "answered" : "did not answer");
    // abort ends the process abnormally, so a run in which every test passed still ends in
    // failure.
    std::abort();
  }

  // What WrongConstants found when the probe was built; the tests expect it empty.
  const std::vector<std::string>& WrongAtStart() const { return m_wrongAtStart; }
  // The table's address, for comparing with another probe's.
  const Qv::LStringTable* Table() const { return m_table.Get(); }
  // The debug output's port as read at construction.
  int DebugPortAtStart() const { return m_debugPortAtStart; }

 private:
  std::vector<std::string> m_wrongAtStart;
  // Holds the table for the probe's whole life, so the destructor can still query it after main.
  Qv::ConstRCPtr<Qv::LStringTable> m_table;
  int m_debugPortAtStart;
};

// A probe defined in another source file, and that file's view of one constant.
const StartupProbe& OtherFileProbe();
// The tests compare this address with the one their own file sees for CursorArrow.
const Qv::StringT<WCHAR, char>* OtherFileCursorArrow();

}  // namespace QvTests

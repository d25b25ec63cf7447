/*
 * Checks that docked parts, each a visual part paired with a docking spec, are interned so that
 * equal content answers one shared object. It also checks that non-client lists built from those
 * parts are interned by content, can be named on request, and go away with their last holder. Of,
 * Held and Names turn test input into part lists and read back what lists and the registry hold.
 * The tests compare pointers, so they check object identity and not just equality, and registry
 * counts show when objects come and go.
 */
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTestParts.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::DockingSpec;
using Qv::LDockedPart;
using Qv::LNonClientList;
using Qv::RCPtr;
using Parts = PartList;

// Accepts nullptr entries, which the list test uses to show that empty entries are skipped.
Parts Of(std::initializer_list<RCPtr<LDockedPart>> parts) { return Parts{parts}; }

// Collects raw pointers in the list's stored order, so a comparison checks both the order and the
// identity of each entry; duplicates appear once per entry.
std::vector<const LDockedPart*> Held(const LNonClientList& list) {
  std::vector<const LDockedPart*> held;
  for (ULONG i = 0; i < list.GetDockedParts().GetCount(); ++i) held.push_back(list.GetDockedParts().GetAt(i).Get());
  return held;
}

// Fills a string array through the static GetNames and converts each entry to UTF-16 text, then
// checks that the count GetNames returns equals the number of entries it wrote.
std::vector<std::u16string> Names(bool includeAnonymous) {
  Qv::StringArrayT<WCHAR, char> names;
  const ULONG count = LNonClientList::GetNames(names, includeAnonymous);
  std::vector<std::u16string> listed;
  for (ULONG i = 0; i < names.GetCount(); ++i) listed.push_back(Text(names.GetAt(i)));
  EXPECT_EQ(count, listed.size());
  return listed;
}

class DockedPartTest : public SkinRegistriesTest {};

TEST(DockingSpecTest, ComparesAWidthOrHeightOnlyWhenItsFlagIsSet) {
  struct Case {
    DockingSpec a, b;
    bool equal, aFirst;
  };
  // In the first two cases only the seventh member (5 vs 9) or the ninth (3 vs 8) differs, and its
  // flag is false, so the specs are equal and neither orders first. With the flag set on both, 5
  // orders before 9. An unset flag orders before a set one whatever the values (9 vs 1), 3 orders
  // before 11 in the first member, and -21 in the fourth orders before 0.
  const Case cases[] = {
      {{11, 0, 0, 0, 0, false, 5}, {11, 0, 0, 0, 0, false, 9}, true, false},
      {{11, 0, 0, 0, 0, false, 0, false, 3}, {11, 0, 0, 0, 0, false, 0, false, 8}, true, false},
      {{11, 0, 0, 0, 0, true, 5}, {11, 0, 0, 0, 0, true, 9}, false, true},
      {{11, 0, 0, 0, 0, false, 9}, {11, 0, 0, 0, 0, true, 1}, false, true},
      {{3, 0, 0, 0, 0}, {11, 0, 0, 0, 0}, false, true},
      {{11, 0, 0, -21, 0}, {11, 0, 0, 0, 0}, false, true},
      {{15, 1, 0, 0, 0}, {15, 0, 5, 5, 5}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.ToString().ToNarrow().GetCString() << " "
                                        << c.b.ToString().ToNarrow().GetCString();
    EXPECT_EQ(c.a.IsLessThan(c.b), c.aFirst)
        << c.a.ToString().ToNarrow().GetCString() << " " << c.b.ToString().ToNarrow().GetCString();
    EXPECT_FALSE(c.aFirst && c.b.IsLessThan(c.a));
  }
}

TEST_F(DockedPartTest, EqualContentIsOneObjectAndPrintsItsDockingAndPartName) {
  const auto visual = ColorPart(u"ComboBox.Pellam.Closed.l", 1);
  const RCPtr<LDockedPart> edge = LDockedPart::Create(visual, Docking(11, 0, 0, 0, 0));
  // A width of 16 with its flag false counts as no width, so the same object is answered and the
  // registry still holds one.
  EXPECT_EQ(LDockedPart::Create(visual, DockingSpec{11, 0, 0, 0, 0, false, 16}), edge) << "unset width ignored";
  EXPECT_EQ(LDockedPart::GetRegistry().GetCount(), 1u);
  // The text is the five docking numbers, then W or H with the width or height only when it is
  // set, then the visual part's name.
  EXPECT_EQ(Text(edge->ToString()), u"11:0:0:0:0:ComboBox.Pellam.Closed.l");
  const RCPtr<LDockedPart> fixed = LDockedPart::Create(visual, Docking(11, 0, 0, 0, 0, 16));
  EXPECT_NE(fixed, edge);
  EXPECT_EQ(Text(fixed->ToString()), u"11:0:0:0:0:W16:ComboBox.Pellam.Closed.l");
  EXPECT_EQ(Text(LDockedPart::Create(visual, Docking(3, 1, 2, 0, 0, 0, 7))->ToString()),
            u"3:1:2:0:0:H7:ComboBox.Pellam.Closed.l");
  const RCPtr<LDockedPart> other = LDockedPart::Create(ColorPart(u"Other", 0.5f), Docking(11, 0, 0, 0, 0));
  EXPECT_NE(other, edge) << "another visual part";
}

TEST_F(DockedPartTest, AListHoldsItsPartsInOrderKeepingEqualOnesAndSkippingEmptyEntries) {
  const auto visual = ColorPart(u"Edge", 1);
  const RCPtr<LDockedPart> a = LDockedPart::Create(visual, Docking(3, 0, 0, 0, 0));
  const RCPtr<LDockedPart> b = LDockedPart::Create(visual, Docking(11, 0, 0, 0, 0));
  ASSERT_TRUE(a->IsLessThan(b.Get()));
  // Given b, null, a, b, the list skips the null, orders by IsLessThan (a before b), and keeps
  // both copies of b.
  const RCPtr<LNonClientList> list = LNonClientList::GetOrCreate(Of({b, nullptr, a, b}));
  EXPECT_EQ(Held(*list), (std::vector<const LDockedPart*>{a.Get(), b.Get(), b.Get()}));
  // The name is '*' followed by the parts' texts sorted as strings, so '11:0:0:0:0:Edge' comes
  // before '3:0:0:0:0:Edge' even though part a orders first.
  EXPECT_EQ(Text(list->GetName()), u"*11:0:0:0:0:Edge11:0:0:0:0:Edge3:0:0:0:0:Edge") << "texts sorted as texts";
  EXPECT_EQ(LNonClientList::GetOrCreate(Of({a, b, b})), list);
}

TEST_F(DockedPartTest, NamedRequestsRefuseBadNamesAndOtherPartsAndAdoptAnonymousLists) {
  const RCPtr<LDockedPart> a = LDockedPart::Create(ColorPart(u"Edge", 1), Docking(3, 0, 0, 0, 0));
  const RCPtr<LDockedPart> b = LDockedPart::Create(ColorPart(u"Corner", 0.5f), Docking(3, 0, 0, 0, 0));
  // An empty name with no parts answers the no-list list. An empty name with parts, or a name
  // starting with the anonymous mark '*', answers null, and none of these calls adds a registry
  // entry.
  EXPECT_EQ(LNonClientList::GetOrCreateNamed(u"", Parts()), LNonClientList::GetNoList());
  EXPECT_FALSE(LNonClientList::GetOrCreateNamed(u"", Of({a})));
  EXPECT_FALSE(LNonClientList::GetOrCreateNamed(u"*Frame", Of({a})));
  EXPECT_EQ(LNonClientList::GetRegistry().GetCount(), 0u);

  // A named request whose parts match an anonymous list renames that list in place instead of
  // making a second list.
  const RCPtr<LNonClientList> anonymous = LNonClientList::GetOrCreate(Of({a}));
  const RCPtr<LNonClientList> frame = LNonClientList::GetOrCreateNamed(u"Frame", Of({a}));
  EXPECT_EQ(frame, anonymous) << "adopted";
  EXPECT_EQ(Text(frame->GetName()), u"Frame");
  EXPECT_EQ(LNonClientList::GetOrCreate(Of({a})), frame) << "and found by its parts";
  EXPECT_EQ(LNonClientList::GetOrCreateNamed(u"Frame", Of({a})), frame);
  EXPECT_FALSE(LNonClientList::GetOrCreateNamed(u"Frame", Of({b}))) << "other parts";
  // Names are matched case-sensitively, so 'frame' makes a second list over the same parts.
  const RCPtr<LNonClientList> lower = LNonClientList::GetOrCreateNamed(u"frame", Of({a}));
  EXPECT_TRUE(lower);
  EXPECT_NE(lower, frame) << "names are case-sensitive";
  EXPECT_EQ(LNonClientList::GetRegistry().GetCount(), 2u);
  EXPECT_FALSE(LNonClientList::Find(u"FRAME", false));
  EXPECT_EQ(LNonClientList::Find(u"frame", true), lower);

  // An empty part list given to GetOrCreate still makes a real anonymous list named '*', apart
  // from the no-list list.
  const RCPtr<LNonClientList> empty = LNonClientList::GetOrCreate(Parts());
  EXPECT_EQ(Text(empty->GetName()), u"*");
  EXPECT_NE(empty, LNonClientList::GetNoList());
}

TEST_F(DockedPartTest, NamesAreSortedOnceEachWithoutTheNoListAndRenameAnswers) {
  const RCPtr<LDockedPart> a = LDockedPart::Create(ColorPart(u"Edge", 1), Docking(3, 0, 0, 0, 0));
  const RCPtr<LDockedPart> b = LDockedPart::Create(ColorPart(u"Corner", 0.5f), Docking(3, 0, 0, 0, 0));
  const RCPtr<LNonClientList> lower = LNonClientList::GetOrCreateNamed(u"frame", Of({a}));
  const RCPtr<LNonClientList> upper = LNonClientList::GetOrCreateNamed(u"Frame", Of({b}));
  const RCPtr<LNonClientList> anonymous = LNonClientList::GetOrCreate(Of({a, b}));
  const RCPtr<LNonClientList> none = LNonClientList::GetOrCreateNamed(u"", Parts());
  StoredNames stored({u"Stored", u"frame"});
  // Live names and the names given through StoredNames are merged, listed once each, and sorted by
  // code unit, so 'Frame' and 'Stored' precede 'frame' ('frame' is both live and stored). The
  // anonymous list joins only when asked for and comes first, since '*' sorts before letters.
  EXPECT_EQ(Names(false), (std::vector<std::u16string>{u"Frame", u"Stored", u"frame"}));
  EXPECT_EQ(Names(true).size(), 4u);
  EXPECT_EQ(Names(true)[0], Text(anonymous->GetName()));
  EXPECT_FALSE(LNonClientList::Find(u"", false)) << "the no-list list is never found";

  struct Case {
    const char16_t* from;
    const char16_t* to;
    QVRESULT result;
  };
  // Renaming to a name already in use, live or stored, to a '*' name, or to nothing is an invalid
  // argument. A source name that matches no list fails, and only the last case succeeds.
  const Case cases[] = {
      {u"frame", u"Frame", E_INVALIDARG}, {u"frame", u"Stored", E_INVALIDARG}, {u"frame", u"*x", E_INVALIDARG},
      {u"frame", u"", E_INVALIDARG},      {u"missing", u"New", E_FAIL},        {u"frame", u"Border", S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(LNonClientList::Rename(c.from, c.to), c.result) << static_cast<int>(&c - cases);
  // The renamed list keeps its identity and answers to the new name only.
  EXPECT_EQ(LNonClientList::Find(u"Border", false), lower);
  EXPECT_FALSE(LNonClientList::Find(u"frame", false));
}

TEST_F(DockedPartTest, AListThatGoesReleasesItsDockedParts) {
  {
    // The docked part is created inline, so this list is its only holder. Leaving the scope drops
    // the list and, with it, the part, which empties both registries.
    RCPtr<LNonClientList> list = LNonClientList::GetOrCreateNamed(
        u"Frame", Of({LDockedPart::Create(ColorPart(u"Edge", 1), Docking(1, 0, 0, 0, 0))}));
    EXPECT_EQ(LDockedPart::GetRegistry().GetCount(), 1u);
    EXPECT_EQ(LNonClientList::GetRegistry().GetCount(), 1u);
  }
  EXPECT_EQ(LNonClientList::GetRegistry().GetCount(), 0u);
  EXPECT_EQ(LDockedPart::GetRegistry().GetCount(), 0u);
}

}  // namespace
}  // namespace QvTests

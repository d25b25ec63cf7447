/*
 * Tests how look text descriptors compare, order and print themselves, and how LLookDescriptorBase
 * keeps one registry entry per client part, non-client list, text and name. SetUp builds two
 * client docked parts that differ only in their docking offsets, a named "Frame" list and a
 * centred label. TearDown drops these holds before SkinRegistriesTest::TearDown runs. The tests
 * check that equal looks are shared and pick up their first name, and that naming rules are
 * enforced. They also check that the registries stay sorted through renames, that a look leaves
 * once its last holder goes, and how LLookDescriptor entries override their base parts.
 */
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTestParts.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LDockedPart;
using Qv::LFontDescriptor;
using Qv::LLookDescriptor;
using Qv::LLookDescriptorBase;
using Qv::LLookTextDescriptor;
using Qv::LNonClientList;
using Qv::LookTextPlacement;
using Qv::RCPtr;
using Look = RCPtr<LLookDescriptorBase>;

class LookDescriptorTest : public SkinRegistriesTest {
 protected:
  void SetUp() override {
    // client_ and otherClient_ use one visual part and differ only in their offsets, so looks
    // built on them differ only in the client part.
    client_ = LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 6, 0, -21, 0));
    otherClient_ = LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 0, 0, 0, 0));
    list_ = LNonClientList::GetOrCreateNamed(
        u"Frame", PartList{{LDockedPart::Create(ColorPart(u"Edge", 0.5f), Docking(11, 0, 0, 0, 0))}});
    text_ = new LLookTextDescriptor(kCentredLabel, ColorPart(u"Label", 0), nullptr);
  }
  void TearDown() override {
    // Released before the base teardown, so that by then the fixture holds none of the registered
    // parts.
    client_ = otherClient_ = nullptr;
    list_ = nullptr;
    text_ = nullptr;
    SkinRegistriesTest::TearDown();
  }

  ConstRCPtr<LDockedPart> client_, otherClient_;
  ConstRCPtr<LNonClientList> list_;
  ConstRCPtr<LLookTextDescriptor> text_;
};

// Copies the names from GetLookNames into a vector so that whole lists can be compared with
// EXPECT_EQ. includeAnonymous is passed straight through.
std::vector<std::u16string> LookNames(bool includeAnonymous) {
  Qv::StringArrayT<WCHAR, char> names;
  LLookDescriptorBase::GetLookNames(names, includeAnonymous);
  std::vector<std::u16string> listed;
  for (ULONG i = 0; i < names.GetCount(); ++i) listed.push_back(Text(names.GetAt(i)));
  return listed;
}

TEST(LookTextDescriptorTest, AFontDifferenceIsAKeyDifferenceAndTheDefaultFontIsNotPrinted) {
  const auto label = ColorPart(u"Label", 0);
  LFontDescriptor bold;
  bold.Style = LFontDescriptor::Bold;
  const ConstRCPtr<LLookTextDescriptor> plain(new LLookTextDescriptor(kCentredLabel, label, nullptr));
  const ConstRCPtr<LLookTextDescriptor> heavy(
      new LLookTextDescriptor(kCentredLabel, label, ConstRCPtr<LFontDescriptor>(new LFontDescriptor(bold))));
  // plain has no font and heavy has a bold one, so the font alone makes them unequal.
  EXPECT_FALSE(plain->Equals(heavy.Get()));
  // Exactly one direction of IsLessThan holds, so the font difference also decides their order.
  EXPECT_NE(plain->IsLessThan(heavy.Get()), heavy->IsLessThan(plain.Get()));
  // An empty font pointer gives the same key as nullptr.
  EXPECT_TRUE(plain->Equals(ConstRCPtr<LLookTextDescriptor>(new LLookTextDescriptor(kCentredLabel, label, {})).Get()));
  // 0.0f, 7, 1.0f, -16, 0.5f, 0.0f, 0, 1.0f, 0, 0.5f as 40 little-endian bytes.
  const std::u16string values = u"AAAAAAcAAAAAAIA/8P///wAAAD8AAAAAAAAAAAAAgD8AAAAAAAAAPw==";
  // With no font, the printed key ends after the part name. heavy adds a third field that is the
  // font's own string.
  EXPECT_EQ(Text(plain->ToString()), values + u":Label");
  EXPECT_EQ(Text(heavy->ToString()), values + u":Label:" + Text(bold.ToString()));
  // The descriptor holds its own copy of the font, not the caller's object.
  EXPECT_NE(heavy->GetFont().Get(), static_cast<const LFontDescriptor*>(&bold)) << "a private copy";
  // The shared no-text descriptor still carries a font, but it has no foreground part.
  EXPECT_TRUE(LLookTextDescriptor::GetNoText()->GetFont());
  EXPECT_FALSE(LLookTextDescriptor::GetNoText()->GetForegroundPart());
}

TEST(LookTextDescriptorTest, OrdersByTheValuesInTurnThenThePart) {
  const auto label = ColorPart(u"Label", 0);
  LookTextPlacement later = kCentredLabel;
  later.yAlignment = 1.0f;
  LookTextPlacement earlier = later;
  // earlier and later both take yAlignment 1.0 and differ only in xAbsoluteLeft, so that field
  // alone decides their order.
  earlier.xAbsoluteLeft = 6;
  const ConstRCPtr<LLookTextDescriptor> a(new LLookTextDescriptor(earlier, label, nullptr));
  const ConstRCPtr<LLookTextDescriptor> b(new LLookTextDescriptor(later, label, nullptr));
  const ConstRCPtr<LLookTextDescriptor> noPart(new LLookTextDescriptor(later, nullptr, nullptr));
  EXPECT_TRUE(a->IsLessThan(b.Get())) << "an earlier value decides before a later one";
  EXPECT_FALSE(b->IsLessThan(a.Get()));
  EXPECT_TRUE(noPart->IsLessThan(b.Get())) << "no part first";
  // Comparing against nullptr never reports less.
  EXPECT_FALSE(b->IsLessThan(nullptr));
}

TEST_F(LookDescriptorTest, AnonymousLooksAreSharedAndTakeTheirFirstName) {
  const Look anonymous = LLookDescriptorBase::GetOrCreate(client_, list_, text_);
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(LLookDescriptorBase::GetOrCreate(client_, list_, text_), anonymous);
  // An unnamed look is named "*" followed by its client key, ":", the list name and ":" with its
  // text key.
  EXPECT_EQ(Text(anonymous->GetName()), u"*" + Text(client_->ToString()) + u":Frame:" + Text(text_->ToString()));
  // Naming an existing anonymous look with the same parts renames that entry instead of adding a
  // second one.
  EXPECT_EQ(LLookDescriptorBase::GetOrCreateNamed(u"Button", client_, list_, text_), anonymous);
  EXPECT_EQ(Text(anonymous->GetName()), u"Button");
  EXPECT_EQ(LLookDescriptorBase::GetRegistry().GetCount(), 1u);
  EXPECT_EQ(LLookDescriptorBase::GetOrCreateNamed(u"Button", client_, list_, text_), anonymous);
  // A name already held by a look with other parts is refused, not reassigned.
  EXPECT_FALSE(LLookDescriptorBase::GetOrCreateNamed(u"Button", otherClient_, list_, text_)) << "other parts";
  // An empty name and a name starting with "*" (the anonymous marker) are both refused.
  for (const char16_t* refused : {u"", u"*Button"}) {
    EXPECT_FALSE(LLookDescriptorBase::GetOrCreateNamed(refused, client_, nullptr, nullptr));
  }
  // A client part is required, with or without a name.
  EXPECT_FALSE(LLookDescriptorBase::GetOrCreateNamed(u"NoClient", nullptr, list_, text_));
  EXPECT_FALSE(LLookDescriptorBase::GetOrCreate(nullptr, list_, text_));
  EXPECT_EQ(LLookDescriptorBase::GetRegistry().GetCount(), 1u);
}

TEST_F(LookDescriptorTest, EqualPartsUnderTwoNamesStayNeighboursAndNoListComesFirst) {
  const Look plain = LLookDescriptorBase::GetOrCreateNamed(u"Plain", client_, nullptr, nullptr);
  const Look normal = LLookDescriptorBase::GetOrCreateNamed(u"Normal", client_, list_, text_);
  const Look other = LLookDescriptorBase::GetOrCreateNamed(u"Other", otherClient_, list_, text_);
  const Look hover = LLookDescriptorBase::GetOrCreateNamed(u"Hover", client_, list_, text_);
  ASSERT_TRUE(plain && normal && other && hover);
  EXPECT_NE(normal, hover);
  EXPECT_TRUE(plain->IsLessThan(normal.Get())) << "no list before a list";
  auto& registry = LLookDescriptorBase::GetRegistry();
  ASSERT_EQ(registry.GetCount(), 4u);
  // The four names differ, so every neighbour is strictly less, even for the two looks that share
  // their parts.
  for (ULONG i = 1; i < registry.GetCount(); ++i) EXPECT_TRUE(registry.GetAt(i - 1)->IsLessThan(registry.GetAt(i)));
  // FindUpperBound returns the index just past hover, so subtracting one lands on hover itself.
  const ULONG hoverAt = LLookDescriptorBase::FindUpperBound(hover.Get()) - 1;
  EXPECT_EQ(registry.GetAt(hoverAt), hover.Get());
  // Equal parts sort together, so normal sits directly before or after hover.
  EXPECT_TRUE(registry.GetAt(hoverAt + 1) == normal.Get() || registry.GetAt(hoverAt - 1) == normal.Get())
      << "neighbours";
  // An unnamed request for parts held under two names returns one of the named looks and adds
  // nothing.
  const Look either = LLookDescriptorBase::GetOrCreate(client_, list_, text_);
  EXPECT_TRUE(either == normal || either == hover);
  EXPECT_EQ(registry.GetCount(), 4u);
}

TEST_F(LookDescriptorTest, NamesAreFoundExactlyListedOnceSortedAndRenamed) {
  const Look button = LLookDescriptorBase::GetOrCreateNamed(u"button", client_, nullptr, nullptr);
  const Look anonymous = LLookDescriptorBase::GetOrCreate(client_, list_, nullptr);
  // Lists three stored names: one matches a registered look exactly, and one differs from it only
  // in case.
  StoredNames stored({u"Stored", u"button", u"Button"});
  EXPECT_FALSE(LLookDescriptorBase::Find(u"Button", false)) << "case-sensitive";
  EXPECT_EQ(LLookDescriptorBase::Find(u"button", true), button);
  EXPECT_FALSE(LLookDescriptorBase::Find(u"Stored", true)) << "the loader gives none";
  // Registered and stored names are merged in code-unit order, so "Button" comes before "Stored",
  // which comes before "button". The shared "button" is listed once, and the anonymous look is
  // left out.
  EXPECT_EQ(LookNames(false), (std::vector<std::u16string>{u"Button", u"Stored", u"button"}));
  // The anonymous name starts with "*", which sorts before every letter, so it comes first once
  // included.
  EXPECT_EQ(LookNames(true).front(), Text(anonymous->GetName()));
  // A rename is refused when the new name is a stored one, starts with "*" or is empty. A source
  // name that is not registered gives E_FAIL instead.
  EXPECT_EQ(LLookDescriptorBase::Rename(u"button", u"Stored"), E_INVALIDARG);
  EXPECT_EQ(LLookDescriptorBase::Rename(u"button", u"*x"), E_INVALIDARG);
  EXPECT_EQ(LLookDescriptorBase::Rename(u"button", u""), E_INVALIDARG);
  EXPECT_EQ(LLookDescriptorBase::Rename(u"missing", u"New"), E_FAIL);
  EXPECT_EQ(LLookDescriptorBase::Rename(u"button", u"Knob"), S_OK);
  EXPECT_EQ(LLookDescriptorBase::Find(u"Knob", false), button);
}

// Each registry ordered by its entries' own IsLessThan (equal neighbours allowed).
template <class T>
void ExpectSorted(const typename T::Registry& registry, const char* kind) {
  // Checks only that no entry is less than its predecessor, so equal neighbours pass.
  for (ULONG i = 1; i < registry.GetCount(); ++i) {
    EXPECT_FALSE(registry.GetAt(i)->IsLessThan(registry.GetAt(i - 1))) << kind << " " << i;
  }
}

// Covers every registry whose order can depend on a visual part's or list's name.
void ExpectEveryRegistrySorted() {
  ExpectSorted<Qv::LVisualPartDescriptor>(Qv::LVisualPartDescriptor::GetRegistry(), "visual parts");
  ExpectSorted<LDockedPart>(LDockedPart::GetRegistry(), "docked parts");
  ExpectSorted<LNonClientList>(LNonClientList::GetRegistry(), "lists");
  ExpectSorted<LLookDescriptorBase>(LLookDescriptorBase::GetRegistry(), "looks");
}

// Names order entries of equal content, so a rename moves a part, and with it the docked parts,
// lists and looks that order by it; a later request for what is registered must still find it.
TEST_F(LookDescriptorTest, RenamingAVisualPartOrAListKeepsTheRegistriesThatOrderByItSorted) {
  const auto b = ColorPart(u"b", 1);
  const auto c = ColorPart(u"c", 1);
  const RCPtr<LDockedPart> onB = LDockedPart::Create(b, Docking(11, 0, 0, 0, 0));
  const RCPtr<LDockedPart> onC = LDockedPart::Create(c, Docking(11, 0, 0, 0, 0));
  const RCPtr<LNonClientList> both = LNonClientList::GetOrCreate(PartList{{onB, onC}});
  const RCPtr<LNonClientList> named = LNonClientList::GetOrCreateNamed(u"n", PartList{{onB}});
  const RCPtr<LNonClientList> other = LNonClientList::GetOrCreateNamed(u"o", PartList{{onB}});
  const Look first = LLookDescriptorBase::GetOrCreate(onB, both, nullptr);
  const Look second = LLookDescriptorBase::GetOrCreate(onC, both, nullptr);
  const Look onNamed = LLookDescriptorBase::GetOrCreate(onB, named, nullptr);
  const Look onOther = LLookDescriptorBase::GetOrCreate(onB, other, nullptr);
  ExpectEveryRegistrySorted();
  const ULONG dockedParts = LDockedPart::GetRegistry().GetCount();
  const ULONG lists = LNonClientList::GetRegistry().GetCount();
  const ULONG looks = LLookDescriptorBase::GetRegistry().GetCount();

  // Renaming "c" to "a" moves that part before "b" in its registry. Docked parts, lists and looks
  // that order by it must move with it.
  ASSERT_EQ(Qv::LVisualPartDescriptor::Rename(u"c", u"a"), S_OK);
  ExpectEveryRegistrySorted();
  // Asking again for the same docking on the renamed part must find the existing entry, not
  // register a duplicate.
  EXPECT_EQ(LDockedPart::Create(c, Docking(11, 0, 0, 0, 0)), onC);
  EXPECT_EQ(LNonClientList::GetOrCreate(PartList{{onB, onC}}), both) << "the list keeps its parts in order";
  EXPECT_EQ(LLookDescriptorBase::GetOrCreate(onC, both, nullptr), second);
  EXPECT_EQ(LLookDescriptorBase::GetOrCreate(onB, both, nullptr), first);

  // Renaming "o" to "m" moves that list ahead of "n", together with the looks on it.
  ASSERT_EQ(LNonClientList::Rename(u"o", u"m"), S_OK);
  ExpectEveryRegistrySorted();
  EXPECT_EQ(LLookDescriptorBase::GetOrCreate(onB, other, nullptr), onOther);
  EXPECT_EQ(LLookDescriptorBase::GetOrCreate(onB, named, nullptr), onNamed);
  // The unchanged counts show that no request after either rename created a new entry.
  EXPECT_EQ(LDockedPart::GetRegistry().GetCount(), dockedParts);
  EXPECT_EQ(LNonClientList::GetRegistry().GetCount(), lists);
  EXPECT_EQ(LLookDescriptorBase::GetRegistry().GetCount(), looks);
}

TEST_F(LookDescriptorTest, ALookWhoseLastHolderGoesLeavesTheRegistry) {
  Look look = LLookDescriptorBase::GetOrCreateNamed(u"Button", client_, list_, text_);
  EXPECT_EQ(LLookDescriptorBase::GetRegistry().GetCount(), 1u);
  // Dropping the only holder removes the look from the registry at once, and its name with it.
  look = nullptr;
  EXPECT_EQ(LLookDescriptorBase::GetRegistry().GetCount(), 0u);
  EXPECT_FALSE(LLookDescriptorBase::Find(u"Button", false));
}

TEST_F(LookDescriptorTest, EntriesOverridePartsAndCopiesKeepOrDropTheOverrides) {
  const Look base = LLookDescriptorBase::GetOrCreateNamed(u"Button", client_, list_, text_);
  const RCPtr<LLookDescriptor> entry = LLookDescriptor::Create(base);
  // An entry needs a base look, so Create on nullptr gives none.
  EXPECT_FALSE(LLookDescriptor::Create(nullptr));
  // With no overrides set, each effective part is the base look's part.
  EXPECT_EQ(entry->GetEffectiveClientPart(), client_);
  EXPECT_EQ(entry->GetEffectiveNonClientList(), list_);
  EXPECT_EQ(entry->GetEffectiveTextDescriptor(), text_);
  // The no-list and no-text descriptors are passed as overrides to replace the base list and text
  // with nothing.
  EXPECT_EQ(entry->SetOverrides(otherClient_, LNonClientList::GetNoList(), LLookTextDescriptor::GetNoText()), S_OK);
  EXPECT_EQ(entry->GetEffectiveClientPart(), otherClient_);
  EXPECT_FALSE(entry->GetEffectiveNonClientList()) << "the no-list list stands for none";
  EXPECT_FALSE(entry->GetEffectiveTextDescriptor()) << "the no-text descriptor stands for none";
  // The overrides do not change the printed key, which stays the base look's.
  EXPECT_EQ(Text(entry->ToString()), Text(base->ToString()));
  ConstRCPtr<LDockedPart> baseClient;
  ConstRCPtr<LNonClientList> baseList;
  ConstRCPtr<LLookTextDescriptor> baseText;
  entry->GetBaseParts(baseClient, baseList, baseText);
  EXPECT_EQ(baseClient, client_) << "the base parts ignore the overrides";
  EXPECT_EQ(baseList, list_);
  EXPECT_EQ(baseText, text_);

  // The flag selects whether the copy keeps the entry's overrides (false) or drops them and falls
  // back to the base parts (true).
  const RCPtr<LLookDescriptor> kept = LLookDescriptor::Copy(entry, false);
  const RCPtr<LLookDescriptor> dropped = LLookDescriptor::Copy(entry, true);
  EXPECT_EQ(kept->GetEffectiveClientPart(), otherClient_);
  EXPECT_FALSE(kept->GetEffectiveNonClientList());
  EXPECT_FALSE(kept->GetEffectiveTextDescriptor());
  EXPECT_EQ(dropped->GetEffectiveClientPart(), client_);
  EXPECT_EQ(dropped->GetEffectiveNonClientList(), list_);
  EXPECT_EQ(dropped->GetEffectiveTextDescriptor(), text_);

  // A three-slot list in which one entry is stored at indices 0 and 2 and index 1 stays empty.
  const RCPtr<Qv::LookList> looks(new Qv::LookList(3, 3));
  looks->GetAt(0) = entry;
  looks->GetAt(2) = entry;
  EXPECT_EQ(looks->GetAt(2), looks->GetAt(0)) << "one entry at two indices";
  EXPECT_FALSE(looks->GetAt(1));
}

}  // namespace
}  // namespace QvTests

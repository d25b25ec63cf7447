/*
 * Checks LLayoutDescriptor defaults and equality. Position, size and size-limit records are
 * compared on their own and again inside two descriptors through CheckRecordCases. A record's
 * Equals ignores the reference name unless its kind or flag uses it, while descriptors holding the
 * two records still tell them apart. NaN makes records unequal even to an identical copy, and
 * descriptor equality reads every flag except Scaled.
 */
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace QvTests {
namespace {

using Qv::LayoutPosition;
using Qv::LayoutSize;
using Qv::LayoutSizeLimit;
using Qv::LLayoutDescriptor;

// A float NaN, also assigned to double fields, where it stays NaN.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Both records start from setup; b then gets change. record: the record comparison of a and b;
// descriptor: the equality of two descriptors holding them.
template <class Record>
struct RecordCase {
  const char* name;
  std::function<void(Record&)> setup;
  std::function<void(Record&)> change;
  bool record;
  bool descriptor;
};

// Puts each pair into each slot of its kind in turn, so that every slot takes part in descriptor
// equality.
template <class Record>
void CheckRecordCases(const RecordCase<Record>* begin, const RecordCase<Record>* end, int slots,
                      const std::function<Record&(LLayoutDescriptor&, int)>& slot) {
  // For each case the two records are first compared both ways. They are then placed in the same
  // slot of two fresh descriptors, so only that slot differs between the descriptors.
  for (auto c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    Record a;
    c->setup(a);
    // b is copied after setup, so it differs from a only by what change does.
    Record b = a;
    c->change(b);
    EXPECT_EQ(a.Equals(b), c->record);
    EXPECT_EQ(b.Equals(a), c->record);
    // slot maps an index to one record member of the descriptor, and every index below slots is
    // tried.
    for (int index = 0; index < slots; ++index) {
      LLayoutDescriptor first;
      LLayoutDescriptor second;
      slot(first, index) = a;
      slot(second, index) = b;
      EXPECT_EQ(first.Equals(second), c->descriptor) << "slot " << index;
    }
  }
}

TEST(LayoutDescriptor, NewOneHasTheDefaults) {
  const LLayoutDescriptor layout;
  EXPECT_EQ(layout.LayoutOrder, 0);
  EXPECT_EQ(layout.TabStop, 0);
  EXPECT_EQ(layout.ZOrder, 0);
  // Clip, Visible, Enabled and Scaled start true, and positions refer to the client with zero
  // offsets.
  EXPECT_TRUE(layout.Clip);
  EXPECT_TRUE(layout.Visible);
  EXPECT_TRUE(layout.Enabled);
  EXPECT_TRUE(layout.Scaled);
  EXPECT_FALSE(layout.XPosition.Docked);
  EXPECT_FALSE(layout.YPosition.Docked);
  for (const LayoutPosition* position : {&layout.XPosition, &layout.YPosition}) {
    EXPECT_EQ(position->Anchor, 0.0f);
    EXPECT_EQ(position->ReferenceKind, LayoutPosition::Client);
    EXPECT_TRUE(position->ReferenceName.IsEmpty());
    EXPECT_EQ(position->RelativeOffset, 0.0f);
    EXPECT_EQ(position->AbsoluteOffset, 0.0);
    EXPECT_FALSE(position->Docked);
  }
  for (const LayoutSize* size : {&layout.XSize, &layout.YSize}) {
    EXPECT_EQ(size->Kind, LayoutSize::Self);
    EXPECT_TRUE(size->ReferenceName.IsEmpty());
    EXPECT_EQ(size->RelativeOffset, 0.0f);
  }
  // Only the sizes start with non-zero absolute offsets: 16 for X and 40 for Y.
  EXPECT_EQ(layout.XSize.AbsoluteOffset, 16.0);
  EXPECT_EQ(layout.YSize.AbsoluteOffset, 40.0);
  for (const LayoutSizeLimit* limit : {&layout.XMinimum, &layout.YMinimum, &layout.XMaximum, &layout.YMaximum}) {
    EXPECT_FALSE(limit->Referenced);
    EXPECT_TRUE(limit->ReferenceName.IsEmpty());
    EXPECT_EQ(limit->RelativeOffset, 0.0f);
    EXPECT_EQ(limit->AbsoluteOffset, 0.0);
  }
  // Two default descriptors compare equal, which is the base every later case departs from.
  EXPECT_TRUE(layout.Equals(LLayoutDescriptor()));
}

TEST(LayoutDescriptor, PositionComparisonReadsTheNameOnlyForANamedReference) {
  const auto kind = [](LONG k) { return [k](LayoutPosition& p) { p.ReferenceKind = k; }; };
  const auto name = [](LayoutPosition& p) { p.ReferenceName = u"other"; };
  // The 'name, parent' and 'name, client' rows show the split: the records count as equal because
  // those kinds ignore the name, but the descriptors holding them compare unequal. 'name case'
  // shows that names are compared case-sensitively, and -Infinity compares equal to itself where
  // NaN does not.
  const RecordCase<LayoutPosition> cases[] = {
      {"equal", kind(LayoutPosition::Named), [](LayoutPosition&) {}, true, true},
      {"name, parent", kind(LayoutPosition::Parent), name, true, false},
      {"name, client", kind(LayoutPosition::Client), name, true, false},
      {"name, named", kind(LayoutPosition::Named), name, false, false},
      {"name case, named",
       [](LayoutPosition& p) {
         p.ReferenceKind = LayoutPosition::Named;
         p.ReferenceName = u"Other";
       },
       name, false, false},
      {"kind", kind(LayoutPosition::Parent), kind(LayoutPosition::Client), false, false},
      {"anchor", kind(LayoutPosition::Client), [](LayoutPosition& p) { p.Anchor = 0.5f; }, false, false},
      {"relative", kind(LayoutPosition::Client), [](LayoutPosition& p) { p.RelativeOffset = -1.0f; }, false, false},
      {"absolute", kind(LayoutPosition::Client), [](LayoutPosition& p) { p.AbsoluteOffset = 1e-300; }, false, false},
      {"docked", kind(LayoutPosition::Client), [](LayoutPosition& p) { p.Docked = true; }, false, false},
      {"NaN anchor in both", [](LayoutPosition& p) { p.Anchor = NaN; }, [](LayoutPosition&) {}, false, false},
      {"NaN absolute in both", [](LayoutPosition& p) { p.AbsoluteOffset = NaN; }, [](LayoutPosition&) {}, false,
       false},
      {"infinite in both", [](LayoutPosition& p) { p.AbsoluteOffset = -Infinity; }, [](LayoutPosition&) {}, true,
       true},
  };
  // Two slots: index 0 is XPosition and index 1 is YPosition.
  CheckRecordCases<LayoutPosition>(std::begin(cases), std::end(cases), 2,
                                   [](LLayoutDescriptor& d, int index) -> LayoutPosition& {
                                     return index == 0 ? d.XPosition : d.YPosition;
                                   });
}

TEST(LayoutDescriptor, SizeComparisonReadsTheNameOnlyForASpan) {
  const auto kind = [](LONG k) { return [k](LayoutSize& s) { s.Kind = k; }; };
  const auto name = [](LayoutSize& s) { s.ReferenceName = u"other"; };
  // Only NamedSpan reads the name at the record level. NamedWidth and NamedHeight ignore it like
  // Parent and Self, though descriptors still see the difference. An absolute offset of -0.0
  // compares equal to a plain record's offset in both views.
  const RecordCase<LayoutSize> cases[] = {
      {"equal", kind(LayoutSize::NamedSpan), [](LayoutSize&) {}, true, true},
      {"name, parent", kind(LayoutSize::Parent), name, true, false},
      {"name, self", kind(LayoutSize::Self), name, true, false},
      {"name, span", kind(LayoutSize::NamedSpan), name, false, false},
      {"name, width", kind(LayoutSize::NamedWidth), name, true, false},
      {"name, height", kind(LayoutSize::NamedHeight), name, true, false},
      {"kind", kind(LayoutSize::NamedWidth), kind(LayoutSize::NamedHeight), false, false},
      {"relative", kind(LayoutSize::Self), [](LayoutSize& s) { s.RelativeOffset = 1.0f; }, false, false},
      {"absolute", kind(LayoutSize::Self), [](LayoutSize& s) { s.AbsoluteOffset = 17.0; }, false, false},
      {"NaN relative in both", [](LayoutSize& s) { s.RelativeOffset = NaN; }, [](LayoutSize&) {}, false, false},
      {"negative zero", kind(LayoutSize::Self), [](LayoutSize& s) { s.AbsoluteOffset = -0.0; }, true, true},
  };
  CheckRecordCases<LayoutSize>(std::begin(cases), std::end(cases), 2,
                               [](LLayoutDescriptor& d, int index) -> LayoutSize& {
                                 return index == 0 ? d.XSize : d.YSize;
                               });
}

TEST(LayoutDescriptor, LimitComparisonReadsTheNameOnlyWhenReferenced) {
  const auto referenced = [](bool r) { return [r](LayoutSizeLimit& l) { l.Referenced = r; }; };
  const auto name = [](LayoutSizeLimit& l) { l.ReferenceName = u"Children"; };
  // A limit reads its name only when Referenced is set, and the Referenced flag itself is
  // compared.
  const RecordCase<LayoutSizeLimit> cases[] = {
      {"equal", referenced(true), [](LayoutSizeLimit&) {}, true, true},
      {"name, absolute", referenced(false), name, true, false},
      {"name, referenced", referenced(true), name, false, false},
      {"referenced flag", referenced(false), referenced(true), false, false},
      {"relative", referenced(true), [](LayoutSizeLimit& l) { l.RelativeOffset = 0.25f; }, false, false},
      {"absolute", referenced(false), [](LayoutSizeLimit& l) { l.AbsoluteOffset = 100.0; }, false, false},
      {"NaN absolute in both", [](LayoutSizeLimit& l) { l.AbsoluteOffset = NaN; }, [](LayoutSizeLimit&) {}, false,
       false},
  };
  CheckRecordCases<LayoutSizeLimit>(std::begin(cases), std::end(cases), 4,
                                    [](LLayoutDescriptor& d, int index) -> LayoutSizeLimit& {
                                      // Indexes 0 to 3 cover the X and Y minimums, then the X and
                                      // Y maximums.
                                      LayoutSizeLimit* slots[] = {&d.XMinimum, &d.YMinimum, &d.XMaximum, &d.YMaximum};
                                      return *slots[index];
                                    });
}

TEST(LayoutDescriptor, EqualityReadsEveryFlagButScaled) {
  // Each case changes one field of a copy of a default descriptor and checks equality both ways.
  // Scaled is the one change that still compares equal.
  const struct {
    const char* name;
    std::function<void(LLayoutDescriptor&)> change;
    bool equal;
  } cases[] = {
      {"layout order", [](LLayoutDescriptor& d) { d.LayoutOrder = 1; }, false},
      {"tab stop", [](LLayoutDescriptor& d) { d.TabStop = -1; }, false},
      {"z order", [](LLayoutDescriptor& d) { d.ZOrder = std::numeric_limits<LONG>::min(); }, false},
      {"clip", [](LLayoutDescriptor& d) { d.Clip = false; }, false},
      {"visible", [](LLayoutDescriptor& d) { d.Visible = false; }, false},
      {"enabled", [](LLayoutDescriptor& d) { d.Enabled = false; }, false},
      {"docked x", [](LLayoutDescriptor& d) { d.XPosition.Docked = true; }, false},
      {"docked y", [](LLayoutDescriptor& d) { d.YPosition.Docked = true; }, false},
      {"scaled", [](LLayoutDescriptor& d) { d.Scaled = false; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LLayoutDescriptor a;
    LLayoutDescriptor b(a);
    c.change(b);
    EXPECT_EQ(a.Equals(b), c.equal);
    EXPECT_EQ(b.Equals(a), c.equal);
  }
}

TEST(LayoutDescriptor, CopyIsEqual) {
  // Built on the heap through RCPtr and then copied by value; the copy keeps the named position
  // and the referenced limit and compares equal.
  Qv::RCPtr<LLayoutDescriptor> layout = new LLayoutDescriptor;
  layout->TabStop = 3;
  layout->XPosition.ReferenceKind = LayoutPosition::Named;
  layout->XPosition.ReferenceName = u"sibling";
  layout->YMaximum.Referenced = true;
  layout->YMaximum.ReferenceName = u"Children";
  const LLayoutDescriptor copy(*layout);
  EXPECT_TRUE(copy.Equals(*layout));
  EXPECT_EQ(Text(copy.XPosition.ReferenceName), u"sibling");
}

}  // namespace
}  // namespace QvTests

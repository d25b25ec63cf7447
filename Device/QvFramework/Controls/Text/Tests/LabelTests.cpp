/*
 * Checks LLabel's per-look texts, its refusal of the focus and its tooltip, each on a label built
 * inside a ControlWindow with three looks. Make builds the label from descriptor params and string
 * pairs, where a LABEL.LOOK id attaches a text to a look index, and calls Finish before returning
 * it. Tests select looks with SelectLook and then read the shown text with GetText.
 */
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"

#include <gtest/gtest.h>

namespace QvLabelTests {
namespace {

using namespace Qv::Testing;
using Label = Qv::RCPtr<Built<Qv::LLabel>>;

class LabelTest : public ::testing::Test {
 protected:
  Label Make(TextPairs strings, TextPairs params = {}) {
    const Label label = Build<Qv::LLabel>(window_.top, u"label", {At(10, 10, 80, 20), LookColors(3), params, strings, {}});
    label->Finish();
    return label;
  }
  ControlWindow window_;
};

TEST_F(LabelTest, APerLookTextStaysAfterTheLookChangesBack) {
  const Label label = Make({{u"LABEL.LOOK.1", u"one"}});
  label->SetText(u"plain");
  // Selecting look 1 swaps in that look's text. Going back to look 0, which has no text of its
  // own, leaves that text in place instead of restoring plain.
  label->SelectLook(1);
  EXPECT_EQ(label->GetText(), u"one");
  label->SelectLook(0);
  EXPECT_EQ(label->GetText(), u"one");
  EXPECT_EQ(label->GetFirstVisibleLookIndex(), 0);
}

TEST_F(LabelTest, SuffixesReadAsLeadingIntegers) {
  struct Case {
    const char16_t* id;
    LONG look;
  };
  // "x" has no digits: look 0; "-5" and the saturated "99999999999" match no look.
  for (const Case& test : {Case{u"LABEL.LOOK.x", 0}, Case{u"LABEL.LOOK.01", 1}, Case{u"LABEL.LOOK. 2abc", 2},
                           Case{u"LABEL.LOOK.-5", -1}, Case{u"LABEL.LOOK.99999999999", -1}}) {
    // The id is traced by its length, which is enough to tell the cases apart.
    SCOPED_TRACE(std::u16string(test.id).size());
    const Label label = Make({{test.id, u"shown"}});
    // The text is emptied before each selection, so a look without its own text reads as empty and
    // only the matching look shows the string.
    for (LONG look = 0; look < 3; ++look) {
      label->SetText(u"");
      label->SelectLook(look);
      EXPECT_EQ(label->GetText(), look == test.look ? u"shown" : u"") << "look " << look;
    }
    // Destroy removes this label before the next case builds another one in the same window.
    label->Destroy();
  }
}

TEST_F(LabelTest, ALookIndexWithoutLookChangesNothing) {
  const Label label = Make({{u"LABEL.LOOK.5", u"five"}});
  label->SetText(u"plain");
  label->SelectLook(1);
  // Look 5 lies past the three looks, so selecting it is ignored: the text stays plain and look 1
  // stays the first visible look.
  label->SelectLook(5);
  EXPECT_EQ(label->GetText(), u"plain");
  EXPECT_EQ(label->GetFirstVisibleLookIndex(), 1);
}

TEST_F(LabelTest, NeverTakesTheFocusWhateverItsDescriptorSays) {
  // A descriptor that sets NOT_FOCUSABLE to false still leaves the label unfocusable, both to
  // TakeFocus and to a click inside it at (20, 20).
  const Label label = Make({}, {{u"NOT_FOCUSABLE", u"false"}});
  EXPECT_TRUE(label->IsNotFocusable());
  label->TakeFocus(true);
  EXPECT_FALSE(label->HasFocus());
  window_.Click({20, 20});
  EXPECT_FALSE(label->HasFocus());
}

TEST_F(LabelTest, ATooltipFromTheDescriptorWhileTheTextFits) {
  const Label label = Make({{u"TOOLTIP", u"Tip"}});
  label->SetText(u"short");
  EXPECT_EQ(label->GetToolTipText(), u"Tip") << "a look without label text clips nothing";
}

}  // namespace
}  // namespace QvLabelTests

/*
 * Creates one control tree that uses every framework template at once and checks that it is built
 * fully and freed fully. A root panel descriptor gets one child per template row, and each child
 * holds an inner panel. The factory builds the tree, the test checks each child is initialised
 * with its single inner child, and it compares the live control count before creation, after
 * creation and after the root is dropped.
 */
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;
using DescriptorPtr = Qv::RCPtr<Qv::LControlDescriptor>;

// A descriptor of the class with a skin of its own to hold children, and a layout record.
DescriptorPtr Described(const String& className, const String& name) {
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(className, name, u"Owner", u"Default"));
  // Each descriptor gets its own skin, named after the control, to hold the children inserted
  // under it.
  descriptor->SetSkin(Qv::LSkinDescriptor::Create(name + String(u"Skin"), className, u"Owner", u"Default", name));
  descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  return descriptor;
}

class FrameworkTreeTest : public Qv::Testing::FactoryFixture {};

TEST_F(FrameworkTreeTest, ADescriptorNamingEveryTemplateCreatesItsTreeAndItsRootFreesIt) {
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory_, classNames);
  // The count is taken as a baseline so that controls alive elsewhere in the process do not affect
  // the sums.
  const LONG before = Qv::LControl::GetLiveCount();

  // Under a panel, one child per template, each holding a panel of its own.
  const DescriptorPtr root = Described(u"Framework.Panel", u"root");
  ULONG count = 0;
  const Qv::FrameworkTemplate* templates = Qv::GetFrameworkTemplates(count);
  for (ULONG index = 0; index < count; ++index) {
    const std::string digits = std::to_string(index);
    // Children are named c0, c1 and so on; the ASCII digits are widened one by one to UTF-16.
    const String name = String(u"c") + String(std::u16string(digits.begin(), digits.end()).c_str());
    const DescriptorPtr child = Described(templates[index].name, name);
    ASSERT_GE(child->InsertChild(Described(u"Framework.Panel", u"inner")), 0);
    ASSERT_GE(root->InsertChild(child), 0);
  }

  Qv::RCPtr<Qv::LControl> top = factory_->CreateControl(root, Qv::RCPtr<Qv::LControl>());
  ASSERT_TRUE(top);
  ASSERT_EQ(top->GetChildren().Count(), count);
  for (ULONG index = 0; index < count; ++index) {
    // Insertion order keeps child index equal to template row index.
    const Qv::RCPtr<Qv::LControl>& child = top->GetChildren().GetAt(index, Qv::LControl::InsertionOrder);
    SCOPED_TRACE(child->GetDescriptor()->GetClassName().ToNarrow().GetCString());
    EXPECT_TRUE(child->IsInitialized());
    EXPECT_EQ(child->GetChildren().Count(), 1u);
  }
  // The root, each template child and each inner panel are alive, e.g. 1 + 2 × 129 = 259 with the
  // current table.
  EXPECT_EQ(Qv::LControl::GetLiveCount() - before, static_cast<LONG>(1 + 2 * count));

  top = nullptr;
  // Dropping the last reference to the root must free the whole tree; any control still held by
  // another would leave the count above the baseline.
  EXPECT_EQ(Qv::LControl::GetLiveCount(), before);
}

}  // namespace

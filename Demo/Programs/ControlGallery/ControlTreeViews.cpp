/*
 * Fills the tree views and multi-column list boxes of a control tree that start empty. The whole
 * tree is first walked into a flat list, where each entry holds its control and the index of its
 * parent's entry. That list is then scanned, and each empty list found in it is filled from it: a
 * tree view gets every entry, a table gets the top control's children.
 */
#include "Demo/Programs/ControlGallery/ControlTreeViews.h"

#include "Demo/Programs/ControlGallery/ControlTreeLog.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Controls/Lists/TreeView.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Platform/Base/Utf.h"

#include <vector>

namespace Demo {
namespace {

using String = Qv::LControl::String;

// A control of the tree and its parent's place in the walk (-1 for the top).
struct WalkedControl {
  Qv::RCPtr<Qv::LControl> control;
  LONG parent = -1;
};

void Walk(const Qv::RCPtr<Qv::LControl>& control, LONG parent, std::vector<WalkedControl>& walked) {
  // Pre-order: a control's place is its index in walked, taken before its children are pushed, so
  // every child records a smaller index than its own.
  const LONG place = static_cast<LONG>(walked.size());
  walked.push_back({control, parent});
  const auto& children = control->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    Walk(children.GetAt(index, Qv::LControl::InsertionOrder), place, walked);
  }
}

String Label(const Qv::LControl& control) { return String(Platform::ToUtf16(ControlLabel(&control)).c_str()); }

String ClassOf(const Qv::LControl& control) {
  const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor = control.GetDescriptor();
  // A control without a descriptor gets an empty class cell.
  return descriptor ? descriptor->GetClassName() : String();
}

void FillTree(Qv::LTreeView& tree, const std::vector<WalkedControl>& walked) {
  for (const WalkedControl& each : walked) {
    // The tree is empty on entry, so item numbers match places in walked and each.parent is the
    // parent's item number.
    const ULONG item = tree.GetItemCount();
    tree.InsertItem(item, Qv::MakeTextItem(Label(*each.control)));
    // Walked parents first: the item already follows its parent's subtree.
    if (each.parent >= 0) tree.SetItemParent(item, each.parent);
  }
  // Setting a parent expands it; a tree of controls starts collapsed.
  for (ULONG item = tree.GetItemCount(); item-- > 0;) tree.SetItemChecked(item, false);
  // Item 0 is the top control; visibility is recomputed from it once every item has been
  // collapsed.
  if (tree.GetItemCount() > 0) tree.UpdateSubtreeVisibility(0);
}

void FillTable(Qv::LMultiColumnListBox& table, const Qv::LControl& top) {
  const auto& children = top.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    const Qv::RCPtr<Qv::LControl> child = children.GetAt(index, Qv::LControl::InsertionOrder);
    const Qv::RCPtr<Qv::LMultiColumnListBox::Items> row(new Qv::LMultiColumnListBox::Items());
    for (ULONG column = 0; column < table.GetColumnCount(); ++column) {
      // A three-column table gets name, class and an empty cell in each row; a one-column table
      // gets the name alone.
      const String text = column == 0 ? Label(*child) : column == 1 ? ClassOf(*child) : String();
      row->AddItem(Qv::RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(text)));
    }
    table.InsertRow(table.GetItemCount(), row);
  }
}

}  // namespace

void ShowControlsInEmptyLists(const Qv::RCPtr<Qv::LControl>& top) {
  std::vector<WalkedControl> walked;
  Walk(top, -1, walked);
  for (const WalkedControl& each : walked) {
    // Only lists that are still empty are filled, so a list the skin filled keeps its items; a
    // table without columns is left alone.
    if (auto* tree = dynamic_cast<Qv::LTreeView*>(each.control.Get()); tree != nullptr && tree->GetItemCount() == 0) {
      FillTree(*tree, walked);
    } else if (auto* table = dynamic_cast<Qv::LMultiColumnListBox*>(each.control.Get());
               table != nullptr && table->GetColumnCount() > 0 && table->GetItemCount() == 0) {
      FillTable(*table, *top);
    }
  }
}

}  // namespace Demo

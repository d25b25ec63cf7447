/*
 * Implements the control tree's structure and lifetime: the child list that orders, names and
 * parents the children, plus construction, tear-down and reparenting, text, value ranges,
 * notification dispatch, popups and edit-target lookup. Every insertion, removal and rename goes
 * through ChildControlList, which keeps the parent link, the owner's internal reference count and
 * the ancestors' unclipped counts in step with the list. The z and tab orders are index lists
 * cached against a modification counter and rebuilt lazily by GetAt. Most methods that reach other
 * code first hold an RCPtr to the control itself, so a handler may drop the last outside reference
 * without deleting the control mid-call.
 */
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Process/CppRuntime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

namespace Qv {

namespace {

// Same shared buffer, or equal text.
bool SameName(const StringT<WCHAR, char>& a, const StringT<WCHAR, char>& b) {
  return a.GetBuffer() == b.GetBuffer() || a == b;
}

// The number of axes along which the layout docks the control.
LONG DockedAxes(const LLayoutDescriptor* layout) {
  if (layout == nullptr) return 0;
  // Yields 0, 1 or 2; the z-order sort places controls docked along fewer axes earlier.
  return (layout->XPosition.Docked ? 1 : 0) + (layout->YPosition.Docked ? 1 : 0);
}

const LLayoutDescriptor* DescriptorLayout(const LControl& control) {
  const ConstRCPtr<LControlDescriptor>& descriptor = control.GetDescriptor();
  // Null when the control has no descriptor, or its descriptor has no layout record.
  return descriptor ? descriptor->GetLayoutDescriptor().Get() : nullptr;
}

void RenameReference(StringT<WCHAR, char>& reference, const StringT<WCHAR, char>& oldName,
                     const StringT<WCHAR, char>& newName) {
  if (reference == oldName) reference = newName;
}

}  // namespace

// --- ChildControlList ---

LControl::ChildControlList::~ChildControlList() {
  // Walks from the last child; clearing each link leaves no child pointing at the owner this list
  // belongs to.
  for (ULONG index = m_children.GetCount(); index-- > 0;) {
    LControl* child = m_children.GetAtUnchecked(index).Get();
    if (child != nullptr) child->m_parent = nullptr;
  }
}

LONG LControl::ChildControlList::GetInsertionKey(const LControl& child) {
  // A child without descriptor gets UnorderedKey, so it sorts after every ordered sibling.
  if (!child.GetDescriptor()) return UnorderedKey;
  // A descriptor without layout record is created as ordered 0, and kept there.
  const LLayoutDescriptor* layout = DescriptorLayout(child);
  return layout == nullptr ? 0 : layout->LayoutOrder;
}

QVRESULT LControl::ChildControlList::Add(const RCPtr<LControl>& child) { return AddUnheld(child.Get()); }

QVRESULT LControl::ChildControlList::AddUnheld(LControl* child) {
  if (child == nullptr) return E_INVALIDARG;
  const LONG key = GetInsertionKey(*child);
  ULONG position = m_children.GetCount();
  // One pass from the last sibling both rejects a duplicate name and finds the lowest index whose
  // key exceeds the child's. Example: keys 0, 2, 2, 5 and a new key 2 give position 3, just before
  // the 5.
  for (ULONG index = m_children.GetCount(); index-- > 0;) {
    const LControl& sibling = *m_children.GetAtUnchecked(index);
    if (SameName(sibling.m_name, child->m_name)) return E_FAIL;
    if (GetInsertionKey(sibling) > key) position = index;
  }
  // The child's own unclipped flag plus its subtree's count is added to the owner and to every
  // ancestor.
  m_owner->AddToUnclippedCounts(child->GetUnclippedContribution());
  child->m_parent = m_owner;
  // Each child adds one internal reference to the owner and Remove takes it back, so Detach sees
  // zero only once every child is gone.
  m_owner->AddInternalRefs(1);
  // The holder is made only here, after the name check, so a refused child still in its
  // constructor is never held and never deleted.
  m_children.InsertItem(position, RCPtr<LControl>(child));
  // Bumping the counter makes the next z-order or tab-order lookup rebuild its index lists.
  ++m_modificationCount;
  return 0;
}

LONG LControl::ChildControlList::Remove(const LControl* child) {
  if (child == nullptr) return -1;
  // Insertion order needs no rebuilt index lists.
  LONG found = IndexOf(child, InsertionOrder);
  if (found < 0) return -1;
  {
    const RCPtr<LControl> leaving = m_children.GetAtUnchecked(static_cast<ULONG>(found));
    leaving->ReleaseCaptureWithin();
    leaving->EndHoverWithin();
  }
  // The controls told of it may have changed the list meanwhile.
  found = IndexOf(child, InsertionOrder);
  if (found < 0) return -1;
  const ULONG index = static_cast<ULONG>(found);
  // The child is held here until its removal is complete, and the owner by the caller.
  RCPtr<LControl> removed = m_children.GetAtUnchecked(index);
  // Undoes Add's bookkeeping: the counts, the internal reference, the parent link, then the list
  // entry.
  m_owner->AddToUnclippedCounts(-removed->GetUnclippedContribution());
  m_owner->RemoveInternalRefs(1);
  removed->m_parent = nullptr;
  // removed still holds the child, so OnChildRemoved gets a live pointer even when the list held
  // the last reference.
  m_children.RemoveItem(index, removed);
  ++m_modificationCount;
  m_owner->OnChildRemoved(removed.Get(), found);
  return found;
}

bool LControl::ChildControlList::RemoveAll() {
  // Read before the loop, so the result reports the list as it was on entry.
  const bool wasEmpty = m_children.GetCount() == 0;
  while (m_children.GetCount() > 0) {
    // The copy keeps the child alive across Remove.
    const RCPtr<LControl> last = m_children.GetAtUnchecked(m_children.GetCount() - 1);
    Remove(last.Get());
  }
  return wasEmpty;
}

void LControl::ChildControlList::ThrowGetAtError() const {
  ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LControl::ChildControlList::GetAt"));
}

const RCPtr<LControl>& LControl::ChildControlList::GetAt(ULONG index, LONG order) const {
  // The index is checked against the child count for every order, since both index lists are as
  // long as the list.
  if (index >= m_children.GetCount()) ThrowGetAtError();
  if (order == InsertionOrder) return m_children.GetAtUnchecked(index);
  if (order != ZOrder && order != TabOrder) ThrowGetAtError();
  // Add, Remove, Sort and MarkChanged all bump the counter; the counter starts at 1 and m_sortedAt
  // at 0, so the first lookup always builds the lists.
  if (m_sortedAt != m_modificationCount) RefreshSortedIndices();
  const Array<ULONG>& indices = order == ZOrder ? m_zOrder : m_tabOrder;
  // The index list holds insertion indices by rank: its entry at index names the child at that
  // rank.
  return m_children.GetAtUnchecked(indices.GetAt(index));
}

LONG LControl::ChildControlList::IndexOf(const LControl* child, LONG order) const {
  // Each step goes through GetAt, so a z or tab search may rebuild the index lists once.
  for (ULONG index = m_children.GetCount(); index-- > 0;) {
    if (GetAt(index, order).Get() == child) return static_cast<LONG>(index);
  }
  return -1;
}

void LControl::ChildControlList::RefreshSortedIndices() const {
  const ULONG count = m_children.GetCount();
  // Both lists start as the identity 0 ... count-1 before sorting.
  m_tabOrder.SetCount(count);
  m_zOrder.SetCount(count);
  for (ULONG index = 0; index < count; ++index) {
    m_tabOrder.GetAtUnchecked(index) = index;
    m_zOrder.GetAtUnchecked(index) = index;
  }
  const auto layoutAt = [this](ULONG index) { return m_children.GetAtUnchecked(index)->m_layout.Get(); };
  const auto byTabStop = [&layoutAt](ULONG a, ULONG b) {
    // A child without layout record counts as tab stop 0; equal stops fall back to the insertion
    // index, so ties keep insertion order.
    const LONG tabA = layoutAt(a) ? layoutAt(a)->TabStop : 0;
    const LONG tabB = layoutAt(b) ? layoutAt(b)->TabStop : 0;
    return tabA != tabB ? tabA < tabB : a < b;
  };
  const auto byDrawingOrder = [this, &layoutAt](ULONG a, ULONG b) {
    const bool clipA = m_children.GetAtUnchecked(a)->GetClipToParent();
    const bool clipB = m_children.GetAtUnchecked(b)->GetClipToParent();
    // A clipped child sorts before an unclipped one.
    if (clipA != clipB) return clipA;
    const LONG dockedA = DockedAxes(layoutAt(a));
    const LONG dockedB = DockedAxes(layoutAt(b));
    // Example: a clipped child docked on both axes with z 0 comes after a clipped undocked child
    // with z 9, because docking is compared before z.
    if (dockedA != dockedB) return dockedA < dockedB;
    const LONG zA = layoutAt(a) ? layoutAt(a)->ZOrder : 0;
    const LONG zB = layoutAt(b) ? layoutAt(b)->ZOrder : 0;
    return zA != zB ? zA < zB : a < b;
  };
  if (count > 0) {
    std::sort(m_tabOrder.GetData(), m_tabOrder.GetData() + count, byTabStop);
    std::sort(m_zOrder.GetData(), m_zOrder.GetData() + count, byDrawingOrder);
  }
  m_sortedAt = m_modificationCount;
}

QVRESULT LControl::ChildControlList::RenameChild(const RCPtr<LControl>& child, const String& name) {
  if (!child) return E_INVALIDARG;
  // A rename to the name the child already bears returns before any sibling is checked.
  if (SameName(child->m_name, name)) return 1;
  LONG childIndex = -1;
  for (ULONG index = m_children.GetCount(); index-- > 0;) {
    const LControl* sibling = m_children.GetAtUnchecked(index).Get();
    // The child itself cannot match here, having failed the check above, so any match is a
    // sibling.
    if (SameName(sibling->m_name, name)) return E_FAIL;
    if (sibling == child.Get()) childIndex = static_cast<LONG>(index);
  }
  // A control missing from this list is refused, even with a name no sibling bears.
  if (childIndex < 0) return E_INVALIDARG;
  // Copied, because child->m_name is overwritten next and the old text is still needed for the
  // references.
  const String oldName = child->m_name;
  child->m_name = name;
  // Only siblings after the child in insertion order are updated; earlier siblings' references
  // stay as they are.
  for (ULONG index = static_cast<ULONG>(childIndex) + 1; index < m_children.GetCount(); ++index) {
    LControl& later = *m_children.GetAtUnchecked(index);
    if (!later.m_layout) continue;
    RenameReference(later.m_layout->XPosition.ReferenceName, oldName, name);
    RenameReference(later.m_layout->YPosition.ReferenceName, oldName, name);
    RenameReference(later.m_layout->XSize.ReferenceName, oldName, name);
    RenameReference(later.m_layout->YSize.ReferenceName, oldName, name);
  }
  return 0;
}

void LControl::ChildControlList::Sort() {
  const ULONG count = m_children.GetCount();
  RCPtr<LControl>* data = m_children.GetData();
  const auto byLayoutOrder = [](const RCPtr<LControl>& a, const RCPtr<LControl>& b) {
    // Unlike GetInsertionKey, this reads the child's own layout record, not its descriptor's; a
    // child without one sorts last.
    const LONG orderA = a->m_layout ? a->m_layout->LayoutOrder : UnorderedKey;
    const LONG orderB = b->m_layout ? b->m_layout->LayoutOrder : UnorderedKey;
    return orderA < orderB;
  };
  // Stable: siblings of one order keep their order, which a tie by address would scramble.
  if (count > 0) std::stable_sort(data, data + count, byLayoutOrder);
  // Insertion order may have changed, so the cached z and tab lists are stale.
  ++m_modificationCount;
}

// --- Construction and tear-down ---

namespace {

std::atomic<LONG> g_liveControls{0};

}  // namespace

LControl::LControl(const RCPtr<LControl>& parent, const String& name)
    : m_name(name), m_conditionsParam(new LConditionsParam()) {
  ++g_liveControls;
  // SetParent runs here while the reference count is still 0, which its keepAlive check allows
  // for.
  if (parent) SetParent(parent);
}

LControl::~LControl() {
  if (m_handlerTable) m_handlerTable->DetachOwner();
  --g_liveControls;
}

LONG LControl::GetLiveCount() { return g_liveControls.load(); }

namespace {

// The classes of the create functions, noted while the program's statics are made, before any
// thread of its own runs; read-only afterwards.
std::map<LControlDescriptor::CreateFunction, std::string>& CreatedClasses() {
  static std::map<LControlDescriptor::CreateFunction, std::string> classes;
  return classes;
}

}  // namespace

bool LControl::NoteCreatedClass(LControlDescriptor::CreateFunction function, const std::type_info& type) {
  // Example: a type read as "Qv::LButton" keeps "LButton", the text after the last "::"; a name
  // without scope is kept whole.
  std::string name = Platform::ReadableTypeName(type);
  const size_t scope = name.rfind("::");
  if (scope != std::string::npos) name.erase(0, scope + 2);
  // emplace keeps the first entry when a function is noted twice.
  CreatedClasses().emplace(function, name);
  return true;
}

std::string LControl::GetCreatedClassName(LControlDescriptor::CreateFunction function) {
  const auto found = CreatedClasses().find(function);
  return found == CreatedClasses().end() ? std::string() : found->second;
}

QVRESULT LControl::Detach() {
  // The root window's deferred-layout list holds the control as an internal reference.
  if (const RCPtr<LRootWindow>& rootWindow = GetRootWindow()) rootWindow->ForgetDeferredControl(this);
  DisconnectAllClients();
  if (m_menuItemUpdater) {
    m_menuItemUpdater->ClearControl();
    m_menuItemUpdater = nullptr;
  }
  // Removing the children drops their internal references to this control, which the check below
  // counts.
  m_children.RemoveAll();
  UnregisterForAllNotifications();
  return GetRefCount() == 1 && GetInternalRefCount() == 0 ? S_OK : E_FAIL;
}

QVRESULT LControl::CheckUnique() { return Detach(); }

QVRESULT LControl::SetName(const String& name) {
  if (!m_parent) {
    m_name = name;
    return 0;
  }
  const QVRESULT result = m_parent->m_children.RenameChild(RCPtr<LControl>(this), name);
  // The child list's E_FAIL, a sibling's name, is reported as E_INVALIDARG; 0 and 1 pass through.
  return result == E_FAIL ? E_INVALIDARG : result;
}

QVRESULT LControl::Destroy() {
  // Held for the whole tear-down, since leaving the parent at the end can drop the last other
  // reference.
  const RCPtr<LControl> keepAlive(this);
  // Only a control without parent runs PrepareDestroy over its subtree.
  if (!m_parent) PrepareDestroy();
  SetVisible(false);
  SetClipToParent(true);
  if (m_captured) ReleaseCapture();
  CreateToolTip(false);
  ClosePopups();
  while (m_idleCount > 0) DisableIdle();
  if (m_parent) return SetParent(nullptr);
  SetRootWindow(nullptr);
  return 0;
}

void LControl::PrepareDestroy() {
  // The count is checked again at each step, since a child's PrepareDestroy may remove siblings.
  for (ULONG index = m_children.Count(); index-- > 0;) {
    if (index < m_children.Count()) m_children.GetAt(index, InsertionOrder)->PrepareDestroy();
  }
}

// --- The tree ---

LONG LControl::SetParent(const RCPtr<LControl>& parent) {
  // Also covers null for a parentless control: 1, and nothing changes.
  if (parent.Get() == m_parent.Get()) return 1;
  // The control itself or one below it would close a loop that every walk up the tree follows
  // for ever.
  if (parent && parent->IsSelfOrDescendantOf(this)) return E_INVALIDARG;
  // Kept alive while it moves; a control still in its constructor is held by nobody yet, and a
  // reference taken and dropped here would delete it.
  RCPtr<LControl> keepAlive;
  if (GetRefCount() > 0) keepAlive = this;
  if (keepAlive) {
    ReleaseCaptureWithin();
    EndHoverWithin();
  }
  if (m_parent) {
    // The old area is invalidated while the control can still reach its former parent.
    InvalidateAll();
    const RCPtr<LControl> former = m_parent;
    // former keeps the parent alive across Remove, which drops the child's reference to it.
    former->m_children.Remove(this);
  } else {
    // A control joining a tree from the top drops its own root-window reference.
    m_rootWindow = nullptr;
  }
  if (!parent) return 0;
  parent->ClosePopups();
  // AddUnheld, not Add: this control may still be inside its constructor with no holder. On E_FAIL
  // it is left without parent.
  return parent->m_children.AddUnheld(this);
}

bool LControl::IsSelfOrDescendantOf(const LControl* ancestor) const {
  // The walk starts at this control itself, so making a control its own parent is refused too.
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    if (control == ancestor) return true;
  }
  return false;
}

QVRESULT LControl::SetRootWindow(const RCPtr<LRootWindow>& rootWindow) {
  if (m_parent) return E_FAIL;
  m_rootWindow = rootWindow;
  if (!rootWindow) return 0;
  const RCPtr<LControl>& topLevel = rootWindow->GetRootControl();
  // The window's root control takes the text, unless it is this control.
  if (topLevel && topLevel.Get() != this) topLevel->SetText(m_text);
  rootWindow->SetCaption(m_text);
  OnIdle();
  return 0;
}

const RCPtr<LRootWindow>& LControl::GetRootWindow() const {
  const LControl* top = this;
  while (top->m_parent) top = top->m_parent.Get();
  return top->m_rootWindow;
}

RCPtr<LControl> LControl::GetTopLevelControl() {
  LControl* top = this;
  while (top->m_parent) top = top->m_parent.Get();
  return RCPtr<LControl>(top);
}

PointT<double> LControl::GetPositionInRoot() const {
  PointT<double> position = m_position;
  for (const LControl* ancestor = m_parent.Get(); ancestor != nullptr; ancestor = ancestor->m_parent.Get()) {
    const RectD client = ancestor->GetClientRect(-1);
    // Each ancestor adds its position and client origin and subtracts its scroll offset. Example:
    // a child at (5, 5) under a top-level parent at (100, 40), scrolled by (0, 20) with client
    // origin (2, 2), sits at (107, 27).
    position.x += ancestor->m_position.x - ancestor->m_scrollOffset.x + client.x;
    position.y += ancestor->m_position.y - ancestor->m_scrollOffset.y + client.y;
  }
  return position;
}

void LControl::MapRectToControl(const LControl& other, PointT<double>& point) const {
  // Both positions are rounded to whole pixels before subtracting, and the difference is taken in
  // 64 bits so extreme positions cannot overflow LONG.
  const PointT<LONG> from = ToIntPoint(other.GetPositionInRoot());
  const PointT<LONG> to = ToIntPoint(GetPositionInRoot());
  point.x += static_cast<double>(static_cast<LONGLONG>(from.x) - to.x);
  point.y += static_cast<double>(static_cast<LONGLONG>(from.y) - to.y);
}

void LControl::MapRectToControl(const LControl& other, RectD& rectangle) const {
  PointT<double> origin{rectangle.x, rectangle.y};
  MapRectToControl(other, origin);
  // Only the origin moves; width and height stay.
  rectangle.x = origin.x;
  rectangle.y = origin.y;
}

const RCPtr<LControl>& LControl::GetChild(const String& name) const {
  for (ULONG index = m_children.Count(); index-- > 0;) {
    const RCPtr<LControl>& child = m_children.GetAt(index, InsertionOrder);
    if (SameName(child->m_name, name)) return child;
  }
  // A static empty holder lets a reference be returned when nothing matches.
  static const RCPtr<LControl> none;
  return none;
}

const RCPtr<LControl>& LControl::FindOrCreateChild(const String& name) {
  const RCPtr<LControl>& found = GetChild(name);
  // Without a skin or factory, the null holder from GetChild is returned as it is.
  if (found || !m_descriptor || !m_descriptor->GetSkin()) return found;
  const RCPtr<LSkinDescriptor::SubControls>& subControls = m_descriptor->GetSkin()->GetSubControls();
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (!subControls || !factory) return found;
  const RCPtr<LControl> self(this);
  for (ULONG index = 0; index < subControls->GetCount(); ++index) {
    const RCPtr<LControlDescriptor>& childDescriptor = subControls->GetAt(index);
    // Every sub-control descriptor of that name is handed to the factory with this control as
    // parent.
    if (childDescriptor && SameName(childDescriptor->GetName(), name)) factory->CreateControl(childDescriptor, self);
  }
  // Looked up again, because creation may have failed.
  return GetChild(name);
}

ULONG LControl::FindDescendantsByName(const String& name, RCPtrArray<LControl, 1, 0>& found) const {
  found.SetCount(0);
  RCPtrArray<LControl, 1, 0> below;
  for (ULONG index = m_children.Count(); index-- > 0;) {
    const RCPtr<LControl>& child = m_children.GetAt(index, InsertionOrder);
    if (SameName(child->m_name, name)) found.AddItem(child);
    // below is reused; the recursive call empties it before filling it.
    child->FindDescendantsByName(name, below);
    for (ULONG match = below.GetCount(); match-- > 0;) found.AddItem(below.GetAt(match));
  }
  return found.GetCount();
}

ULONG LControl::GetAllDescendants(RCPtrArray<LControl, 1, 0>& found) const {
  found.SetCount(0);
  RCPtrArray<LControl, 1, 0> below;
  // Pre-order in insertion order: each child comes before its own descendants.
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl>& child = m_children.GetAt(index, InsertionOrder);
    found.AddItem(child);
    child->GetAllDescendants(below);
    for (ULONG each = 0; each < below.GetCount(); ++each) found.AddItem(below.GetAt(each));
  }
  return found.GetCount();
}

void LControl::AddToUnclippedCounts(LONG delta) {
  if (delta == 0) return;
  for (LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    control->m_unclippedCount += delta;
  }
}

LONG LControl::GetUnclippedContribution() const {
  // Example: a child that does not clip, with two unclipped descendants, adds 3 to each ancestor.
  return m_unclippedCount + (m_layout && !m_layout->Clip ? 1 : 0);
}

bool LControl::SetClipToParent(bool clip) {
  // Without layout record the control always clips, and the flag cannot change.
  if (!m_layout || m_layout->Clip == clip) return GetClipToParent();
  // Going clipped invalidates first, while the control still draws outside its parent; going
  // unclipped invalidates afterwards, once it does.
  if (clip) InvalidateAll();
  m_layout->Clip = clip;
  if (m_parent) {
    // The z order sorts by the clip flag, so the parent's index lists are marked stale.
    m_parent->m_children.MarkChanged();
    m_parent->AddToUnclippedCounts(clip ? -1 : 1);
  }
  if (!clip) InvalidateAll();
  return clip;
}

void LControl::CollectUnclipped(Array<LControl*>& collected) const {
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    LControl* child = m_children.GetAt(index, ZOrder).Get();
    // A hidden child is skipped together with its whole subtree.
    if (!child->IsShowing()) continue;
    if (!child->GetClipToParent()) collected.AddItem(child);
    // Descends only into subtrees that hold an unclipped control.
    if (child->m_unclippedCount > 0) child->CollectUnclipped(collected);
  }
}

void LControl::InvalidateUnclipped() {
  // Without unclipped descendants, only the control itself can draw outside its parent.
  if (m_unclippedCount < 1) {
    if (!GetClipToParent()) Invalidate(RectD{0, 0, m_size.x, m_size.y}, false);
    return;
  }
  // One list for the whole program: the walk runs on the UI thread only and never nests.
  static Array<LControl*> collected;
  if (!GetClipToParent()) collected.AddItem(this);
  CollectUnclipped(collected);
  // Emptied after the walk, so the next call starts from an empty list.
  for (ULONG index = collected.GetCount(); index-- > 0;) collected.GetAt(index)->InvalidateAll();
  collected.SetCount(0);
}

QVRESULT LControl::InvalidateAll() { return Invalidate(RectD{0, 0, m_size.x, m_size.y}, GetClipToParent()); }

// --- Text and value ---

QVRESULT LControl::SetText(const String& text) { return UpdateText(text, true) ? 0 : 1; }

bool LControl::TextCanResize(LONG axis) const {
  // Clipped overflow never changes the size, and neither does text when the axis's minimum is
  // referenced.
  if (GetOverflowMode(axis) == LFontDescriptor::OverflowClip) return false;
  if (!m_layout) return true;
  return !(axis == 0 ? m_layout->XMinimum : m_layout->YMinimum).Referenced;
}

bool LControl::UpdateText(const String& text, bool relayout) {
  // Unchanged text returns before the caption, the looks or the layout are touched.
  if (SameName(m_text, text)) return false;
  // Only a top-level control holds its own root window, so only it sets the caption.
  if (m_rootWindow) m_rootWindow->SetCaption(text);
  m_text = text;
  for (ULONG index = m_looks.GetCount(); index-- > 0;) {
    if (m_looks.GetAt(index)) m_looks.GetAt(index)->SetText(text);
  }
  if (relayout && (TextCanResize(0) || TextCanResize(1))) Layout();
  InvalidateAll();
  return true;
}

QVRESULT LControl::SetValueRange(double minimum, double maximum, LONG mode) {
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  // Geometric mode divides by the minimum and takes logarithms, so both bounds must be positive.
  if (mode == 1 && !(minimum > 0 && maximum > 0)) return E_INVALIDARG;
  m_rangeMode = mode;
  m_minimum = minimum;
  m_maximum = maximum;
  return 0;
}

double LControl::NormalizedToValue(double normalized) const {
  // Example: with the geometric range 10 ... 1000, normalised 0.5 gives 10 * 100^0.5 = 100; the
  // linear range would give 505.
  if (m_rangeMode == 1) return m_minimum * std::pow(m_maximum / m_minimum, normalized);
  return (m_maximum - m_minimum) * normalized + m_minimum;
}

double LControl::ValueToNormalized(double value) const {
  const double low = std::min(m_minimum, m_maximum);
  const double high = std::max(m_minimum, m_maximum);
  // The value is clamped between the smaller and the larger bound, so a reversed range works too.
  value = std::clamp(value, low, high);
  // Equal bounds would divide by zero; they map to 0.
  if (m_minimum == m_maximum) return 0.0;
  if (m_rangeMode == 1) return std::log(value / m_minimum) / std::log(m_maximum / m_minimum);
  // Example: with bounds 0 ... 200, the value 50 gives 0.25, and 300 is clamped to 200 and gives
  // 1.
  return (value - m_minimum) / (m_maximum - m_minimum);
}

double LControl::SetNormalizedValue(double value) {
  // The clamp compares, so NaN would pass it and be stored.
  if (std::isnan(value)) value = 0.0;
  value = std::clamp(value, 0.0, 1.0);
  // An unchanged value returns without notifying anyone.
  if (value == m_normalizedValue) return m_normalizedValue;
  // Held because OnValueChanged and the emitted notification run other code that may drop the
  // control's last outside reference.
  const RCPtr<LControl> keepAlive(this);
  m_normalizedValue = value;
  OnValueChanged();
  Emit(NID_VALUE_CHANGE, ConstRCPtr<LRefCountedObject>(new LValueParam(value, NormalizedToValue(value))));
  return m_normalizedValue;
}

double LControl::SetRangeValue(double value) {
  const RCPtr<LControl> keepAlive(this);
  SetNormalizedValue(ValueToNormalized(value));
  // The value as stored after clamping: with bounds 0 ... 10, 15 gives 10.
  return NormalizedToValue(m_normalizedValue);
}

// --- Notifications ---

QVRESULT LControl::Emit(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  const RCPtr<LControl> keepAlive(this);
  const NotificationRCPtr notification = LNotification::Create(name, parameter);
  return Notify(notification);
}

void LControl::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification) {
  // Notifications that arrive before initialisation, or before the table exists, are dropped.
  if (!m_initialized || !m_handlerTable) return;
  const RCPtr<LControl> keepAlive(this);
  // A local holder keeps the table alive even when a handler replaces or clears m_handlerTable
  // during dispatch.
  const RCPtr<Handlers> table = m_handlerTable;
  table->Dispatch(distributor, notification);
}

QVRESULT LControl::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_handlerTable) m_handlerTable->UnregisterForNotification(distributor.Get(), name);
  return LNotificationClient::UnregisterForNotification(distributor, name);
}

QVRESULT LControl::ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  return UnregisterForNotification(distributor, name);
}

QVRESULT LControl::RegisterHandler(Handlers::HandlerMethod method, const NotificationDistributorRCPtr& distributor,
                                   const WCHAR* name, ULONG flags) {
  if (!m_handlerTable) return E_FAIL;
  return m_handlerTable->RegisterForNotification(method, distributor, name, flags);
}

// --- Popups ---

QVRESULT LControl::AddPopup(const RCPtr<LControl>& popup) {
  // Only a direct child can be kept as a popup.
  if (!popup || popup->m_parent.Get() != this) return E_INVALIDARG;
  // A tooltip may be handed back again before the idle pass removes it; it is destroyed once.
  if (IsKeptPopup(popup.Get())) return 1;
  popup->ReleaseCaptureWithin();
  popup->SetVisible(false);
  if (m_popups.AddItem(popup) < 0) return E_INVALIDARG;
  // Only the first kept popup makes an idle request; ClosePopups releases that one request.
  if (m_popups.GetCount() == 1) EnableIdle();
  return 0;
}

bool LControl::IsKeptPopup(const LControl* popup) const {
  for (ULONG index = 0; index < m_popups.GetCount(); ++index) {
    if (m_popups.GetAt(index).Get() == popup) return true;
  }
  return false;
}

void LControl::ClosePopups() {
  if (m_popups.GetCount() == 0) return;
  const RCPtr<LControl> keepAlive(this);
  while (m_popups.GetCount() > 0) {
    RCPtr<LControl> popup;
    // The popup is out of the list before Destroy runs, so nothing Destroy sets off finds it still
    // kept.
    m_popups.RemoveItem(0, popup);
    if (popup) popup->Destroy();
  }
  // This single DisableIdle matches the one EnableIdle made by the first popup.
  DisableIdle();
}

// --- Menus and keys ---

const RCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater() {
  // Made on first use and held until Detach clears it.
  if (!m_menuItemUpdater) m_menuItemUpdater = RCPtr<LMenuItemUpdater>(new LMenuItemUpdater(this));
  return m_menuItemUpdater;
}

KeyCode LControl::FindHotKey(const WCHAR* name) const {
  if (!m_localHotKeys) return KeyCode();
  // Only the first key bound to the name is returned.
  const Array<KeyCode> keys = m_localHotKeys->GetHotKeys(name);
  return keys.GetCount() == 0 ? KeyCode() : keys.GetAt(0);
}

bool LControl::HasHotKey(const WCHAR* name) const { return m_localHotKeys && m_localHotKeys->HasHotKey(name); }

// --- Edit targets ---

RCPtr<LControl> LControl::GetEditTarget() {
  if (IsEditTarget()) return RCPtr<LControl>(this);
  // Walks up to the first edit target; null when no ancestor is one.
  return m_parent ? m_parent->GetEditTarget() : nullptr;
}

bool LControl::CanPerformEdit(LONG) const { return false; }

QVRESULT LControl::PerformEdit(LONG) {
  // Always throws, so a subclass whose CanPerformEdit answers true must override this.
  ThrowLogicError(QV_FAILURE_TEXT("Logic Error : LControl::PerformEdit must be overridden : Qv::LControl::PerformEdit"));
}

}  // namespace Qv

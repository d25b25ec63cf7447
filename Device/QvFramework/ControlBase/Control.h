// The node of every control tree: a control with its name, parent, children in three orders, the
// skin's descriptor and its own layout record, looks, text, a normalised value with a range, a
// private string table, a table of notification handlers and its own distributor, through which it
// emits every notification it makes.
//
// Ownership. Controls are always held by RCPtr. A child holds a counted reference to its parent and
// the parent's child list holds the child; the parent counts the child's reference as an internal
// one, so when the parent's last outside reference goes, its CheckUnique (Detach) takes the tree
// down. A control is never copied.
//
// Notifications. A control emits at once, on the UI thread, through its own distributor, holding a
// reference to itself for the call, so a handler may drop the control's last outside reference.
// Handlers entered in the control's table run only once its creation has finished (initialised).
//
// Creation from descriptors (LControl::Create<T>, ApplyDescriptor and the operations after it) is
// in ControlCreation.cpp; drawing and looks in ControlDrawing.cpp, layout in ControlLayout.cpp,
// focus, conditions and idle requests in ControlFocus.cpp, keys in ControlKeys.cpp, pointer input in
// ControlInput.cpp, context menus and tooltips in ControlMenus.cpp.
//
// UI thread only: no lock but the distributor's own.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Look.h"
#include "Device/QvFramework/ControlBase/UITarget.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationHandler.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Device/QvFramework/Window/KeyCode.h"
#include "Platform/Win32/Windows/Messages.h"

#include <functional>
#include <string>
#include <typeinfo>

namespace Qv {

class ILayoutFrame;
class LControl;
class LMenuItemUpdater;
class LRootWindow;

class LControl : public LNotificationClient,
                 public UITarget,
                 public LNotificationDistributor,
                 public LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;
  using Handlers = LNotificationHandler<LControl>;
  using RectD = RectT<double>;

  // The layout order of a child without descriptor: it goes after every other. A descriptor
  // without layout record counts as order 0.
  static constexpr LONG UnorderedKey = 2147483647;
  // Orders of GetAt and IndexOf.
  static constexpr LONG InsertionOrder = 0;
  static constexpr LONG ZOrder = 1;
  static constexpr LONG TabOrder = 2;

  // The children of one control, sorted by their descriptors' layout order (order 0), with the z
  // order (1) and the tab order (2) as index lists rebuilt at the first lookup after a change.
  class ChildControlList {
   public:
    explicit ChildControlList(LControl* owner) : m_owner(owner) {}
    ChildControlList(const ChildControlList&) = delete;
    ChildControlList& operator=(const ChildControlList&) = delete;
    // Children still listed lose their parent link with the list.
    virtual ~ChildControlList();

    // Inserts the child after every sibling of a layout order at or below its own and makes the
    // owner its parent. E_INVALIDARG for null, E_FAIL when a sibling bears the same name; the
    // list is unchanged then. 0 otherwise.
    QVRESULT Add(const RCPtr<LControl>& child);
    // Takes the child out and clears its parent link; its former index, or -1 when not listed.
    // The window first lets go of the capture and the hover held inside the child.
    LONG Remove(const LControl* child);
    // Removes every child, the last first; true when the list was empty already.
    bool RemoveAll();
    // The child at index in the order; raises the Runtime Error of
    // "Qv::LControl::ChildControlList::GetAt" for an index at or beyond the count or an order
    // other than 0, 1 and 2.
    const RCPtr<LControl>& GetAt(ULONG index, LONG order) const;
    // The child's index in the order, searched from the last; -1 when not listed.
    LONG IndexOf(const LControl* child, LONG order) const;
    ULONG Count() const { return m_children.GetCount(); }
    // Rebuilds both index lists: tab order by tab stop; z order clipped children first, then
    // those docked along fewer axes, then by z order; ties by position.
    void RefreshSortedIndices() const;
    // 1 when the child bears the name already; E_FAIL, nothing changed, when a sibling bears it;
    // E_INVALIDARG when the child is not listed. Otherwise renames the child and points the four
    // placement references of every later sibling from the old name to the new: 0.
    QVRESULT RenameChild(const RCPtr<LControl>& child, const String& name);
    // Re-sorts the children by their own layout orders; children of one order keep theirs.
    void Sort();
    // Marks the index lists out of date (a child's clip or docking changed).
    void MarkChanged() { ++m_modificationCount; }

   private:
    friend class LControl;

    // Add for a control that may not be held yet (a constructor's): no holder is made unless the
    // child is taken.
    QVRESULT AddUnheld(LControl* child);
    // The layout order a child is sorted by.
    static LONG GetInsertionKey(const LControl& child);
    void ThrowGetAtError() const;

    RCPtrArray<LControl, 1, 0> m_children;
    mutable Array<ULONG> m_tabOrder;
    mutable Array<ULONG> m_zOrder;
    LONG m_modificationCount = 1;
    mutable LONG m_sortedAt = 0;
    LControl* const m_owner;
  };

  // Adds the control to the parent's children (a null parent: none). When the parent refuses it
  // (a sibling of the same name), the control stays without parent.
  LControl(const RCPtr<LControl>& parent, const String& name);
  LControl(const LControl&) = delete;
  LControl& operator=(const LControl&) = delete;
  ~LControl() override;
  // The controls alive in the process, of every class: for leak checks.
  static LONG GetLiveCount();

  // The create function of class T that the control factory registers: constructs a T under the
  // parent with the descriptor's name, applies the descriptor, creates the children, initialises,
  // binds the children and marks the control initialised. 0 with the control in result.
  template <class T>
  static QVRESULT Create(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                         const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LRootWindow>& rootWindow);
  // The C++ class a create function of the form Create<T> makes, without namespace ("LButton");
  // empty for any other function. The code generators name a child's class by it.
  static std::string GetCreatedClassName(LControlDescriptor::CreateFunction function);

  // --- Notifications ---
  // Dispatches through the handler table once the control is initialised.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // Removes the handler-table entry, then the registration.
  virtual QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name);
  QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Registers the handler at the distributor for the name in the control's handler table; E_FAIL
  // before Initialize made the table.
  QVRESULT RegisterHandler(Handlers::HandlerMethod method, const NotificationDistributorRCPtr& distributor,
                           const WCHAR* name, ULONG flags = 0);
  // Sends a notification of that name with the parameter through the control's distributor,
  // keeping the control alive for the call: the distributor's answer.
  QVRESULT Emit(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter = nullptr);

  // --- Text and value ---
  // UpdateText(text, true): 0 when the text changed, 1 when it was the same.
  virtual QVRESULT SetText(const String& text);
  // Clamps into 0 ... 1; on a change stores it, calls OnValueChanged and emits "NID_VALUE_CHANGE"
  // with an LValueParam. The stored value. NaN counts as 0.
  virtual double SetNormalizedValue(double value);
  virtual void OnValueChanged() {}
  // Mode 0 linear with any bounds, 1 geometric with both bounds above 0: stored, 0. Otherwise
  // E_INVALIDARG and nothing changes. The normalised value stays.
  virtual QVRESULT SetValueRange(double minimum, double maximum, LONG mode);
  double NormalizedToValue(double normalized) const;
  double ValueToNormalized(double value) const;
  // SetNormalizedValue(ValueToNormalized(value)); the value taken after clamping.
  double SetRangeValue(double value);
  double GetNormalizedValue() const { return m_normalizedValue; }
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  LONG GetRangeMode() const { return m_rangeMode; }
  // False when the text is the same. Otherwise a top-level control's window takes it as caption,
  // the looks take it, a layout runs when relayout is set and the text can change the size, and
  // the whole control is invalidated: true.
  bool UpdateText(const String& text, bool relayout);
  const String& GetText() const { return m_text; }

  // The hook the scroll view overrides to hear that a child's area needs drawing; empty here.
  virtual void OnChildAreaInvalidated(LControl* /*child*/) {}
  // Stores the flag when it changes, re-counting the ancestors' unclipped descendants; the flag.
  virtual bool SetClipToParent(bool clip);

  // --- Layout (ControlLayout.cpp) ---
  // The control's bounds from its layout record: E_FAIL without descriptor; 1 while the bounds
  // stay as they are.
  virtual QVRESULT Layout();
  // Layout() for a control docked along an axis; 0.
  virtual QVRESULT RequestLayout(LONG a, LONG b);
  // Lays out again (deferred through the root window when there is one) when the control depends
  // on its children and is not laying them out itself.
  virtual QVRESULT OnChildPlacementChanged(LControl* child);
  // {scroll x, scroll y, width, height} of the current look's client area (the control's size
  // without look).
  virtual RectD GetClientOffset() const;
  // Applies new bounds: 1 when all four values are the present ones. Otherwise the old and new
  // rectangles are invalidated, the looks take the size, the children hear of a changed size, the
  // later siblings are laid out until one changes, and the parent hears of the change (a top-level
  // control sizes its window instead). 0.
  QVRESULT SetBounds(PointT<double> position, PointT<double> size);
  // The container's new size in whole pixels: lays out again when the control depends on its
  // parent. A top-level control whose layout kept its size sets its window back to it. 0.
  QVRESULT OnWindowResize(PointT<LONG> size) override;
  // The bounds the layout record gives the control in the frame, held by its label text and by the
  // children its limits name as Layout holds them; the record alone without layout record.
  RectD ComputeBoundsIn(const ILayoutFrame& frame);
  // The placement the layout record gives the control in its parent, computed afresh: before its
  // size limits (unlimited) and held by them as Layout holds it (limited). False without parent or
  // layout record.
  bool ComputePlacementInParent(RectD& unlimited, RectD& limited);
  // The largest far edge of the children from first to last (insertion order) along the axis in
  // the client coordinates, with the current look's far margin; children that do not clip to the
  // control count only alone. 0 for negative or crossed indices.
  double GetChildrenExtent(LONG first, LONG last, LONG axis) const;
  // Hooks around a change of bounds, for the scroll view; empty here.
  virtual void CacheClientArea() {}
  virtual void CheckClientAreaChanged() {}
  // The records of one axis (0 x, 1 y) with absolute offsets in pixels (scaled); E_INVALIDARG for
  // another axis, E_FAIL without layout record.
  QVRESULT GetPlacement(LONG axis, LayoutPosition& position, LayoutSize& size) const;
  QVRESULT GetSizeLimits(LONG axis, LayoutSizeLimit& minimum, LayoutSizeLimit& maximum) const;
  // Store the records (absolute offsets in pixels, kept unscaled) and lay out: 1 when what is
  // stored then reads back other than given, else 0; E_INVALIDARG for another axis, E_FAIL
  // without layout record.
  QVRESULT SetPlacement(LONG axis, const LayoutPosition& position, const LayoutSize& size);
  QVRESULT SetPlacementBothAxes(const LayoutPosition& xPosition, const LayoutSize& xSize,
                                const LayoutPosition& yPosition, const LayoutSize& ySize);
  QVRESULT SetSizeLimits(LONG axis, const LayoutSizeLimit& minimum, const LayoutSizeLimit& maximum);

  virtual const ConstRCPtr<LStringTable>& GetStringTable() const { return m_stringTable; }
  // The text of the id in the control's string table; empty without table or entry.
  String GetLocalizedString(const WCHAR* id) const;

  // --- Edit targets ---
  virtual bool IsEditTarget() const { return false; }
  // The control itself when it is an edit target, else its parent's edit target; null at the top.
  virtual RCPtr<LControl> GetEditTarget();
  virtual bool CanPerformEdit(LONG kind) const;
  virtual QVRESULT PerformEdit(LONG kind);

  // --- Focus, conditions and idle (ControlFocus.cpp) ---
  // Stores the flag and gives the tab stop the matching sign (0 becomes -1); the focus follows:
  // into the control when its parent has it, to the parent when the control loses it.
  virtual void SetNotFocusable(bool notFocusable);
  virtual void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& /*conditions*/) {}
  bool IsNotFocusable() const { return m_notFocusable; }
  bool HasFocus() const { return m_hasFocus; }
  bool ContainsFocus() const { return m_containsFocus; }
  // Takes the focus itself even below a not-focusable ancestor (menus).
  void SetFocusBoundary(bool boundary) { m_focusBoundary = boundary; }
  // The condition bits of the control.
  ULONG GetConditions() const;
  // Recomputes the conditions. A change goes to OnConditionsChanged and out as
  // "NID_CONDITION_CHANGE", then one notification per changed group; a change of the enabled or
  // showing bit updates the children, last first. 0, or 1 when unchanged.
  QVRESULT UpdateConditions();
  // Showing, enabled up the tree, focusable, with a child that is a focus target or has one.
  virtual bool HasFocusableDescendant() const;
  // Showing, enabled up the tree, focusable, without focusable descendant, and not below a
  // not-focusable ancestor (a focus boundary stops the search).
  bool IsFocusTarget() const;
  // Moves the focus to the control or into it (forward: its first child in tab order, else its
  // last). E_FAIL when the focused control refuses to lose it or no control can take it; the focus
  // stays then.
  virtual QVRESULT TakeFocus(bool forward);
  // Takes the focus out of the control's subtree: 1 when the control had it, else whether the
  // focused descendant gave it up.
  QVRESULT KillFocus() override;
  // Asked of the focused control before the focus moves.
  bool CanLoseFocus() override { return true; }
  // The last child that has or contains the focus.
  RCPtr<LControl> FindFocusedChild() const;
  // The first (last) child in tab order that is a focus target or has a focusable descendant.
  RCPtr<LControl> FirstFocusableChild() const;
  RCPtr<LControl> LastFocusableChild() const;
  // The cursor shown while the pointer is over the control (null: none of its own); applied at
  // once when the pointer is over it, the window's default for null.
  void SetCursor(HCURSOR cursor);
  HCURSOR GetCursor() const { return m_cursor; }
  // The pointer entered or left the control.
  QVRESULT OnMouseEnter() override;
  QVRESULT OnMouseLeave() override;
  // Counts one idle request; the first registers the idle handler for "NID_IDLE" at the root
  // window (once the handler table exists). The registration's result, 0 without root window.
  QVRESULT EnableIdle();
  // Releases one idle request; the requests left.
  LONG DisableIdle();
  LONG GetIdleCount() const { return m_idleCount; }
  // Stores the flag; a change recomputes the conditions.
  void SetHoverForced(bool hoverForced);
  bool IsHoverForced() const { return m_hoverForced; }

  // --- Pointer input (ControlInput.cpp) ---
  // Button codes of pointer parameters.
  static constexpr LONG LeftButton = 1;
  static constexpr LONG MiddleButton = 2;
  static constexpr LONG RightButton = 4;
  // A press in the control's own coordinates: E_INVALIDARG for null or another button; 1 for a
  // control that is not captured and hidden or disabled up the tree. Otherwise the focus follows
  // the press, the button's hook runs, "NID_MOUSE_DOWN" goes out and the capture starts: 0.
  QVRESULT OnMouseDown(const ConstRCPtr<LMouseButtonParam>& param) override;
  // A release: E_INVALIDARG as a press; 1 for a hidden or disabled control without the capture.
  // "NID_MOUSE_UP" goes out, the capture ends with the last button, and a release of a pressed
  // button (or one dragged while the drag mode is 0) with the pointer inside is a click: 0.
  QVRESULT OnMouseUp(const ConstRCPtr<LMouseButtonParam>& param) override;
  // A move in the control's own coordinates; a pressed button moved the drag threshold becomes a
  // drag after a move at the press point. "NID_MOUSE_MOVE" goes out. 0.
  QVRESULT OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // Starts the capture for the button held (0: without a press) at the point in the control's
  // coordinates: 1 for a hidden, disabled or captured control, or a button the window does not
  // see held. 0.
  QVRESULT BeginCapture(LONG button, LONG x, LONG y) override;
  // Ends the capture and every press and drag: 1 when the control had none, else the window's
  // answer.
  QVRESULT ReleaseCapture() override;
  // The wheel walk: this control's wheel handler, then, while handlers answer 1, the control under
  // the point among unclipped siblings or the parent. -1 for null; 1 when nobody took it.
  QVRESULT OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // The window's entry for the horizontal wheel; the same walk.
  QVRESULT OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& param) override { return OnMouseWheel(param); }
  // The control under the point (this control's coordinates), with the point in that control's
  // coordinates in local; bestZ the effective z order of the best hit so far (the lowest int at
  // the start), updated for a hit. Null when none.
  virtual RCPtr<LControl> HitTest(PointT<LONG> point, bool ancestorsContain, PointT<LONG>& local, LONG& bestZ);
  // A press gives the focus to this control when it takes part in focus navigation, else asks its
  // parent. 0.
  virtual QVRESULT TakeFocusOnPress();
  // The point (the control's coordinates) lies in the rectangle, right and bottom edges outside.
  virtual bool ContainsPoint(PointT<LONG> point) const;
  // E_INVALIDARG for a negative distance; 0 makes every press a drag at once. 0.
  QVRESULT SetDragThreshold(LONG pixels);
  LONG GetDragThreshold() const { return m_dragThreshold; }
  // What a left drag does (SetDragMode); 0 nothing (a release after a drag is still a click then).
  LONG GetDragMode() const { return m_dragMode; }
  // Kept off hit tests while the wheel walk looks past it.
  bool IsLeftOutOfHitTest() const { return m_leftOutOfHitTest; }
  // Kept off hit tests until cleared, whatever the wheel walk marks: the pointer passes through
  // the control (its children are still tested) to what lies beneath.
  void SetExcludedFromHitTest(bool excluded) { m_excludedFromHitTest = excluded; }
  bool IsExcludedFromHitTest() const { return m_excludedFromHitTest; }
  // Dispatches to the click of the button: E_INVALIDARG for null or another button.
  virtual QVRESULT OnClick(const ConstRCPtr<LMouseButtonParam>& param);
  // The click action of the button, then its notification (a right click then opens the context
  // menu): 0, E_INVALIDARG for null.
  virtual QVRESULT OnLeftClick(const ConstRCPtr<LMouseButtonParam>& param);
  virtual QVRESULT OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& param);
  virtual QVRESULT OnRightClick(const ConstRCPtr<LMouseButtonParam>& param);
  // Hooks for subclasses; nothing here.
  virtual void OnLeftDown(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnLeftUp(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnMiddleDown(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnMiddleUp(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnRightDown(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnRightUp(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& /*param*/) {}
  virtual void LeftClickAction(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void MiddleClickAction(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  virtual void RightClickAction(const ConstRCPtr<LMouseButtonParam>& /*param*/) {}
  // The wheel handlers: 1, not handled.
  virtual QVRESULT OnWheel(const ConstRCPtr<LMouseWheelParam>& /*param*/) { return 1; }
  virtual QVRESULT OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& /*param*/) { return 1; }
  bool IsCaptured() const { return m_captured; }
  bool IsPointerInside() const { return m_pointerInside; }
  // The last left press; null once the capture ended.
  const ConstRCPtr<LMouseButtonParam>& GetLastLeftPress() const { return m_lastLeftPress; }
  // The window's pointer in the text area's coordinates: less the control's position in the
  // window and its client area's origin, plus its scroll offset and the current look's margins
  // beyond the client area (its width and height less the client area's far edges), each rounded
  // to whole pixels. (0, 0) without root window; a control without look adds no margins.
  PointT<LONG> GetPointerInTextArea() const;

  // --- Lifetime ---
  // Takes the control down: hidden, clipped, idle requests and popups released, out of its parent
  // (SetParent's result) or off its root window (0).
  virtual QVRESULT Destroy();
  virtual void PrepareDestroy();
  // Re-registers the idle handler while requests are counted; then every child, last first.
  virtual void OnIdle();
  virtual void OnChildRemoved(LControl* /*child*/, LONG /*index*/) {}
  // Changes the layout's visible flag: the control is invalidated while it shows, the focus goes to
  // the parent when a hidden control had it, and into a shown control when its parent had it.
  // Whether the control is showing up the tree afterwards.
  virtual bool SetVisible(bool visible);
  // Changes the layout's enabled flag, moving the focus as SetVisible does; 1 when unchanged.
  virtual QVRESULT SetEnabled(bool enabled);
  bool IsVisible() const { return m_layout && m_layout->Visible; }
  // Visible with a positive size; with ancestors, every ancestor too.
  bool IsShowing(bool withAncestors = false) const;
  // The enabled flag; with ancestors, every ancestor's too.
  bool IsEnabled(bool withAncestors = false) const;

  // --- Looks and drawing (ControlDrawing.cpp) ---
  // White, fully transparent, without that look; else the look's colour at the point.
  virtual ULONG GetLookPixelAt(PointT<LONG> point, LONG index) const;
  // True unless a look with a positive blend amount is opaque at the point.
  virtual bool IsTransparentAt(PointT<LONG> point) const;
  // "Look Index %02u:", or "Undefined Look Index %02u:" beyond the looks.
  virtual String GetLookIndexName(LONG index) const;
  // SetLookBlend(index, 1, true).
  virtual void SelectLook(LONG index);
  // Appends the look and, while the blend amounts are fewer, an amount of 0; the look's index.
  virtual LONG AddLook(const RCPtr<LLook>& look);
  // E_INVALIDARG for an index beyond the blend amounts. Stores an amount within 0 ... 1; with
  // exclusive every other amount becomes 0; a change invalidates the control. 0.
  QVRESULT SetLookBlend(LONG index, float amount, bool exclusive);
  ULONG GetLookCount() const { return m_looks.GetCount(); }
  // The look at index, or the current one for an index out of range; null without looks.
  const RCPtr<LLook>& GetLook(LONG index) const;
  float GetLookBlend(ULONG index) const { return m_blendAmounts.GetAt(index); }
  // The first look with a positive blend amount; -1 when none.
  LONG GetFirstVisibleLookIndex() const;
  // The look's client rectangle; (0, 0, width, height) without that look.
  RectD GetClientRect(LONG index) const;
  virtual RectD GetClientSize() const;
  // Look regions (ControlLookParts.cpp). Empties that look's dirty region (nothing without look),
  // or every look's.
  void ClearLookRegion(LONG index);
  void ClearAllLookRegions();
  // The look's dirty region becomes a copy of the region and the control is invalidated: 0;
  // E_INVALIDARG without that look.
  QVRESULT InvalidateLookRegion(LONG index, const RectListRegion& region);
  // The first look's dirty region becomes the control's rectangle less the second's: 0;
  // E_INVALIDARG when either look is missing.
  QVRESULT MoveLookRegion(LONG first, LONG second);
  // The look's overlay picture (an empty bitmap removes it): E_FAIL without look, 1 unchanged, 0
  // changed (the first showing look invalidates the control).
  QVRESULT SetLookOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, LONG index, bool replacesClient);
  // The same for every look, the last first, stopping at a failure: the last answer, 0 without looks.
  QVRESULT SetAllLooksOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replacesClient);
  // The part the look's label text takes its ink from: E_FAIL without look, E_INVALIDARG for null,
  // else 0; nothing is invalidated.
  QVRESULT SetLookTextPart(const RCPtr<LVisualPart>& part, LONG index);
  // The part the look draws its client area with (a row lends its background to a child this way):
  // E_FAIL without look, E_INVALIDARG for null, else 0; nothing is invalidated.
  QVRESULT SetLookVisualPart(const RCPtr<LVisualPart>& part, LONG index);
  // Grows the rectangle (the control's coordinates) by a pixel on each side and hands it up with
  // InvalidateInParent.
  virtual QVRESULT Invalidate(const RectD& rectangle, bool clip);
  // Carries the rectangle (this control's coordinates) up the parents, cut with clip set to what
  // each shows of it, and adds the root rectangle (window coordinates), cut the same way, to the
  // root window's dirty region. 1 when a hidden or empty control or the cut leaves nothing, else 0.
  virtual QVRESULT InvalidateInParent(const RectD& rootRectangle, bool clip, const RectD& rectangle);
  // Draws the control where the region (window coordinates) needs it: its looks' client and docked
  // parts, DrawContents, label texts with the children under each showing look, DrawOverlay;
  // appends the controls that do not clip to their parent to the unclipped list for the second
  // pass. E_INVALIDARG for a control of the other pass; 0.
  virtual QVRESULT Draw(const RCPtr<LRenderer>& renderer, const RectListRegion& region,
                        RCPtrArray<LControl, 1, 0>& unclipped, bool unclippedPass);
  // Hooks of Draw, once per dirty rectangle under its clip; 0 here.
  virtual QVRESULT DrawContents(const RCPtr<LRenderer>& /*renderer*/) { return 0; }
  virtual QVRESULT DrawOverlay(const RCPtr<LRenderer>& /*renderer*/) { return 0; }
  // The showing descendants that do not clip to their parent, depth first in z order, not below
  // one that does not clip (it draws its own).
  void AppendUnclippedDescendants(RCPtrArray<LControl, 1, 0>& unclipped) const;

  // --- Scale and fonts (ControlScale.cpp) ---
  // The factor the control's unscaled sizes are drawn at: 1 without root window or when the
  // scaled flag of its descriptor's layout, or an ancestor's, is clear; else the window's factor
  // times the scales of the control and its ancestors.
  float GetScaleFactor() const;
  // A scale above 0 becomes the control's; the font follows the ratio of the factors and a layout
  // is requested; the children are rescaled with the control's old and new factors.
  virtual void ApplyScale(float oldFactor, float newFactor, float scale);
  virtual void Rescale(float oldFactor, float newFactor);
  // E_INVALIDARG unless above 0; else ApplyScale with the window's factor (1 without window), 0.
  virtual QVRESULT SetScale(float scale);
  float GetScale() const { return m_scale; }
  // The parent's font for a control that inherits it, else the application skin's base font of
  // the top-level control's descriptor, else the application's system font; scaled by the window.
  ConstRCPtr<LFont> GetBaseFont() const;
  // The font of that family, size and style, each from the base font when empty, 0 or less (or
  // relative) and -1; the result of ApplyFont, the settings stored unless it failed.
  QVRESULT SetFont(const String& family, float size, LONG style, bool relative);
  // Gives every look the font; 1 when the control's font had its family, size and style, else the
  // control takes it, the children update theirs and a layout is requested: 0. E_INVALIDARG for null.
  QVRESULT ApplyFont(const ConstRCPtr<LFont>& font);
  // Takes the base font again for what comes from it; the children follow.
  virtual void UpdateFont();
  const ConstRCPtr<LFont>& GetFont() const { return m_font; }
  // Multiplies into the renderer's alpha while the control draws.
  void SetOpacity(float opacity) { m_opacity = opacity; }
  // The control's whole rectangle with its clip-to-parent flag.
  QVRESULT InvalidateAll();
  // Invalidates the control and its unclipped descendants that show.
  void InvalidateUnclipped();
  virtual void OnFontChanged() {}

  // --- Context menus and tooltips (ControlMenus.cpp) ---
  // Asked for an item of a menu about to show, with the state the menu holds for it: a control
  // that knows the notification name writes the state the item has now (in practice whether it can
  // be used; the check mark and label too) and answers 0; 1 here: the item keeps its state.
  virtual QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& /*menu*/, LONG /*index*/,
                                          const String& /*name*/, MenuItemState& /*state*/) {
    return 1;
  }
  // Attaches the context menu (null detaches): the hot keys of the old menu's items are given up
  // first, then those of the new one's are taken, so the commands stay reachable by key. 0.
  QVRESULT SetContextMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor);
  virtual const ConstRCPtr<LMenuDescriptor>& GetContextMenuDescriptor() const { return m_contextMenuDescriptor; }
  // The receiver the opened menu gives its items' notifications to; null: the menu's own. 0.
  QVRESULT SetMenuNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver);
  // Creates the skin's "contextMenu" control under this one, gives it the menu and opens it;
  // nothing without that descriptor. 0.
  QVRESULT ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& descriptor);
  // Appends the menus the string table's "CONTEXT_MENU" entries describe: one from the
  // "CONTEXT_MENU." entries, or else one per group "CONTEXT_MENU<group>." in code-unit order of
  // the groups. 1.
  QVRESULT BuildMenusFromStringTable(RCPtrArray<LMenuDescriptor, 1, 0>& menus) const;
  // Called with the filled popup before it opens; nothing here.
  virtual void OnContextMenuCreated(const RCPtr<LControl>& /*popup*/) {}
  // The tooltip text; the button and text-box classes answer their clipped label.
  virtual String GetToolTipText() const { return m_toolTipText; }
  // Shows (true) the skin's "toolTip" control above every sibling with the tooltip text, or
  // closes (false) the one this control shows. 0.
  virtual QVRESULT CreateToolTip(bool show);
  // The label is wider than its current look's text room; never without a text descriptor.
  bool IsTextClipped() const;
  // The window-rectangle hook of a top-level control; 1 moves the window to the rectangle.
  virtual QVRESULT OnWindowRect(RectT<LONG>& /*rectangle*/) { return 0; }
  // The control's menu item updater, made on the first call.
  const RCPtr<LMenuItemUpdater>& GetMenuItemUpdater();

  // --- Keys (ControlKeys.cpp) ---
  // The next (backward: previous) child in tab order after child that shows and is enabled,
  // wrapping around; child itself when it is the only one; null for another parent's child.
  virtual RCPtr<LControl> GetNextTabSibling(const LControl* child, bool backward) const;
  // Key input from the root window for a showing, enabled control: its own local hot keys first,
  // then OnKey; a key left over goes to the parent (Tab to its tab navigation) with the control
  // appended to the key's path.
  QVRESULT OnKeyInput(const RCPtr<LKeyParam>& key) override;
  // The control's own key handling: 1 when not handled.
  virtual QVRESULT OnKey(const RCPtr<LKeyParam>& /*key*/) { return 1; }
  // Offers the key to the children with local hot keys, in tab order around the key's source: 0
  // when one took it, 1 otherwise.
  virtual QVRESULT SendSiblingKey(const RCPtr<LKeyParam>& key);
  // SendSiblingKey, then the root window's hot keys; the key climbs no further.
  virtual QVRESULT ProcessKey(const RCPtr<LKeyParam>& key);
  // Tab navigation among the children from the key's source (Shift: backward); a step that wraps
  // around, or Ctrl+Tab, leaves the group unless the key confines it.
  virtual QVRESULT MoveFocusByTab(const RCPtr<LKeyParam>& key);
  // The receivers of the sibling key in the order SendSiblingKey walks them backwards.
  virtual void SortByTabOrder(const RCPtrArray<LNotificationClient, 1, 0>& receivers, const LControl* source,
                              RCPtrArray<LNotificationClient, 1, 0>& sorted) const;
  // The first key assigned to the notification name in the local hot keys, or the no-key code.
  KeyCode FindHotKey(const WCHAR* name) const;
  bool HasHotKey(const WCHAR* name) const;

  // --- Creation (ControlCreation.cpp) ---
  // Copies the descriptor's string table (locale 9) into the control; nothing without one.
  void SetStringTable(const ConstRCPtr<LControlDescriptor>& descriptor);
  virtual QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor);
  virtual QVRESULT CreateChildControls(const ConstRCPtr<LControlDescriptor>& descriptor);
  // Moves an existing control under this one and applies the descriptor (1 for a null
  // descriptor); or creates a new child from the descriptor (E_FAIL for null).
  virtual QVRESULT CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor);
  virtual QVRESULT Initialize();
  virtual void ApplyCreateParams();
  virtual QVRESULT BindChildren() { return 0; }
  // Whether the child descriptor's "DEFER_CREATE" reads true.
  static bool IsDeferred(const ConstRCPtr<LControlDescriptor>& childDescriptor);
  // A create-parameter text read as a boolean: lower-cased and trimmed, equal to "true".
  static bool ReadBoolean(const String& text);
  // A create-parameter text read as a number: 0 for what is no number, NaN included.
  static double ReadNumber(const String& text);
  bool IsInitialized() const { return m_initialized; }

  // --- Scrolling (ControlScroll.cpp), dragging, auto-scroll and idle animations (ControlDrag.cpp) ---
  // Axes of the drag, auto-scroll and animation operations.
  static constexpr LONG DragAlongX = 0x1;
  static constexpr LONG DragAlongY = 0x2;
  // Rounds the offset to whole pixels (NaN gives 0). A change re-lays the docked children out,
  // invalidates the control, calls ScrollContents and emits "NID_SCROLL_OFFSET_CHANGE". Children
  // that come or go during the walk are tolerated; the hover follows the moved content. The offset
  // held afterwards.
  virtual PointT<double> SetScrollOffset(PointT<double> offset);
  // Called by SetScrollOffset after the offset changed; nothing here.
  virtual void ScrollContents(PointT<double> /*oldOffset*/, PointT<double> /*newOffset*/) {}
  // The natural size along the axis (0 x, 1 y): measured with a size of its own when the minimum,
  // the size or the text can make it depend on the content, else the minimum's absolute value.
  double GetContentExtentAlongAxis(LONG axis);
  PointT<double> GetContentExtent() { return {GetContentExtentAlongAxis(0), GetContentExtentAlongAxis(1)}; }
  // The maximum's absolute value when it is not referenced (0 without one), else the present size.
  double GetVisibleExtentAlongAxis(LONG axis) const;
  virtual PointT<double> GetVisibleExtent() const { return {GetVisibleExtentAlongAxis(0), GetVisibleExtentAlongAxis(1)}; }
  // {0, 0, largest x, largest y} the scroll offset may reach; 2^52 on both axes here.
  virtual RectD GetScrollLimits() const;
  // What the current left drag does (1 follow the pointer freely, 3 along the axes within
  // GetDragBounds, scrolling the parent near its edges) and along which axes; chosen for each
  // press, typically when the left-press condition turns on. 0.
  virtual QVRESULT SetDragMode(LONG mode, LONG axes);
  // The drag began (only while the left button drags): remembers the size, the parent's scroll
  // offset and the placement; mode 1 unclips the control and docks its placement. Runs after
  // OnConditionsChanged heard of the start. 0, 1 when not dragging.
  virtual QVRESULT BeginDrag();
  // The pointer (the control's own coordinates) moved during the drag: the control follows it,
  // and in mode 3 the parent scrolls while the pointer is near its visible edges. 0; E_FAIL
  // without parent.
  virtual QVRESULT DragMove(const ConstRCPtr<LPointWithModifiersParam>& param);
  virtual void OnDragMoved(const ConstRCPtr<LPointWithModifiersParam>& /*param*/) {}
  // The drag ended: mode 1 restores clipping and placement and drops on the target; other modes
  // stop the parent's auto-scroll. Runs before OnConditionsChanged hears of the end. 0.
  virtual QVRESULT EndDrag();
  // The control that accepts the dragged one at the point (window coordinates), searched from this
  // control up through the clipped ancestors and, past one that does not clip, on to what lies
  // under it; null when none.
  virtual RCPtr<LControl> FindDropTarget(const RCPtr<LControl>& dragged, PointT<LONG> point);
  virtual bool AcceptsDrop(const RCPtr<LControl>& /*dragged*/) const { return false; }
  // The area the control may be dragged within (its parent's content coordinates); unchanged here.
  virtual void GetDragBounds(RectD& /*bounds*/) const {}
  virtual void DragEnter(const RCPtr<LControl>& /*dragged*/) {}
  virtual void DragOver(const RCPtr<LControl>& /*dragged*/, PointT<LONG> /*point*/) {}
  virtual void DragLeave(const RCPtr<LControl>& /*dragged*/) {}
  virtual QVRESULT Drop(const RCPtr<LControl>& /*dragged*/) { return E_FAIL; }

  // --- Files dragged in from other programs (ControlDrag.cpp) ---
  // Whether the control takes the dropped paths: its parent's answer, false at the top.
  bool CanAcceptFiles(const Array<String>& files) override;
  // The paths dropped on the control, which accepted them: passed to the parent; 1 at the top.
  QVRESULT OnFilesDropped(const Array<String>& files) override;
  // Scrolls the axis (0 x, 1 y) at the velocity (pixels per second) at each idle pass, the offset
  // kept within minimum ... maximum, dragging the follower (borrowed: held while it runs) along.
  // The first start makes one idle request. 0; E_INVALIDARG for another axis.
  QVRESULT StartAutoScroll(LONG axis, double velocity, double minimum, double maximum,
                           const RCPtr<LControl>& follower);
  // 0 when the axis scrolled (its idle request released), 1 when it did not.
  QVRESULT StopAutoScroll(LONG axis);
  bool IsAutoScrolling(LONG axis) const { return (axis == 0 || axis == 1) && m_autoScroll[axis].active; }
  // Grows (shrinks) the axis's size by a pixel per millisecond at each idle pass until the layout
  // keeps it. 1 when it runs already; E_FAIL when the size is not the control's own or its limit
  // is referenced (or a maximum of 0); 0.
  QVRESULT StartGrowAnimation(LONG axis);
  QVRESULT StartShrinkAnimation(LONG axis);
  // The idle hook, called at each idle pass while idle requests remain; nothing here.
  virtual void OnTimer() {}

  // --- The tree ---
  // 1 for the current parent; E_INVALIDARG, nothing changed, for the control itself or one of its
  // descendants. Otherwise leaves the current parent (a parentless control forgets its root
  // window) and joins the new one, after it closed its popups: the answer of the child list's Add
  // (E_FAIL for a sibling of the same name, the control then without parent), or 0.
  LONG SetParent(const RCPtr<LControl>& parent);
  const RCPtr<LControl>& GetParent() const { return m_parent; }
  // This control is the ancestor or the control itself.
  bool IsSelfOrDescendantOf(const LControl* ancestor) const;
  // E_FAIL with a parent. Otherwise stores the root window; a non-null one takes the text as its
  // caption and its top-level control's text; then OnIdle. 0.
  QVRESULT SetRootWindow(const RCPtr<LRootWindow>& rootWindow);
  // The root window of the topmost control; null when none.
  const RCPtr<LRootWindow>& GetRootWindow() const;
  // The control's own root-window reference: set for the top control of a window's tree only.
  const RCPtr<LRootWindow>& GetOwnRootWindow() const { return m_rootWindow; }
  RCPtr<LControl> GetTopLevelControl();
  PointT<double> GetPositionInRoot() const;
  // Moves the rectangle from other's coordinates into this control's.
  void MapRectToControl(const LControl& other, RectD& rectangle) const;
  void MapRectToControl(const LControl& other, PointT<double>& point) const;
  // The direct child of that name, searched from the last; a null holder when none.
  const RCPtr<LControl>& GetChild(const String& name) const;
  // GetChild, creating the descriptor's children of that name first when there is none.
  const RCPtr<LControl>& FindOrCreateChild(const String& name);
  ULONG FindDescendantsByName(const String& name, RCPtrArray<LControl, 1, 0>& found) const;
  ULONG GetAllDescendants(RCPtrArray<LControl, 1, 0>& found) const;
  ChildControlList& GetChildren() { return m_children; }
  const ChildControlList& GetChildren() const { return m_children; }
  const String& GetName() const { return m_name; }
  // Renames the control: directly without parent (0), else through the parent's child list, which
  // refuses a sibling's name (E_INVALIDARG) and points later siblings' references at the new name.
  QVRESULT SetName(const String& name);

  // The popup, a child of this control, is hidden and kept until ClosePopups; the first one makes
  // one idle request. E_INVALIDARG for a control that is not a child; 1 for one kept already.
  QVRESULT AddPopup(const RCPtr<LControl>& popup);
  // Destroys every kept popup, the first first, and releases the idle request.
  void ClosePopups();
  ULONG GetPopupCount() const { return m_popups.GetCount(); }

  const ConstRCPtr<LControlDescriptor>& GetDescriptor() const { return m_descriptor; }
  const ConstRCPtr<LLayoutDescriptor>& GetLayout() const { return m_layout; }
  bool GetClipToParent() const { return !m_layout || m_layout->Clip; }
  LONG GetUnclippedCount() const { return m_unclippedCount; }
  PointT<double> GetPosition() const { return m_position; }
  PointT<double> GetSize() const { return m_size; }
  void SetPosition(PointT<double> position) { m_position = position; }
  void SetSize(PointT<double> size) { m_size = size; }
  PointT<double> GetScrollOffset() const { return m_scrollOffset; }
  bool GetUseParentToolTip() const { return m_useParentToolTip; }
  // Hovering the control shows its parent's tooltip (list rows, a level meter's overlay).
  void SetUseParentToolTip(bool useParent) { m_useParentToolTip = useParent; }
  bool GetWantsTab() const { return m_wantsTab; }
  LONG GetOverflowMode(LONG axis) const { return axis == 0 ? m_xOverflow : m_yOverflow; }
  const ConstRCPtr<LConditionsParam>& GetConditionsParam() const { return m_conditionsParam; }
  const RCPtr<LNotificationCenter>& GetNotificationCenter() const { return m_notificationCenter; }

  // The tear-down: disconnects the clients registered here, drops the menu item updater, removes
  // every child and unregisters everywhere; E_FAIL while references remain, else 0.
  QVRESULT Detach();
  QVRESULT CheckUnique() override;

 protected:
  // The handler table Initialize made; null before.
  const RCPtr<Handlers>& GetHandlerTable() const { return m_handlerTable; }
  // For subclasses that drag: the size when the drag began, and whether DragMove runs now.
  PointT<double> GetDragStartSize() const { return m_dragStartSize; }
  // The layout's absolute offsets (x, y) and sizes (width, height) in pixels when the drag began:
  // a bounded drag keeps the control's rectangle from there within GetDragBounds.
  const RectD& GetDragStart() const { return m_dragStart; }
  bool IsInDragMove() const { return m_inDragMove; }
  void SetInitialized() { m_initialized = true; }
  // The looks' label text moves with the scroll offset (a text box's text scrolls inside it).
  void SetTextScrolls(bool scrolls) { m_textScrolls = scrolls; }
  // A key left over after this control: Tab to the parent's tab navigation, others to its
  // ProcessKey; at the top, Tab to the root window's tab handling, others to the hot-key tables.
  QVRESULT PassKeyUp(const RCPtr<LKeyParam>& key, bool isTab);

 private:
  // Notes the class of Create<T> when the program starts; every Create<T> a program names refers
  // to it, so every class registered with a factory is noted.
  static bool NoteCreatedClass(LControlDescriptor::CreateFunction function, const std::type_info& type);
  template <class T>
  static inline const bool s_createdClassNoted = NoteCreatedClass(&Create<T>, typeid(T));

  friend class ChildControlList;

  // Queued at the root window, or laid out at once without one.
  void RequestDeferredLayout();
  bool IsKeptPopup(const LControl* popup) const;
  void UpdateFontOfChildren();
  // The rectangle the parent (or the window) shows the control in, in the control's coordinates.
  RectD GetAreaShownByParent() const;
  // Runs draw under a saved state, its alpha times the blend, for each look with a positive blend.
  void ForEachShowingLook(const RCPtr<LRenderer>& renderer, const std::function<void(LLook&, ULONG)>& draw);
  // Runs draw clipped to each rectangle of the region that the current clip leaves.
  void ForEachRegionPiece(const RCPtr<LRenderer>& renderer, const RectListRegion& region,
                          const std::function<void(const RCPtr<LRenderer>&)>& draw);
  void DrawChildren(const RCPtr<LRenderer>& renderer, const RectListRegion& region,
                    RCPtrArray<LControl, 1, 0>& unclipped, ULONG lookIndex);
  // Lays out the siblings after this control until one changes.
  void LaySiblingsOutAfter(LControl& parent);
  // The whole rectangle, and the unclipped descendants' when there are any.
  void InvalidateWithUnclipped();
  void StorePlacement(LONG axis, const LayoutPosition& position, const LayoutSize& size);
  bool PlacementDiffers(LONG axis, const LayoutPosition& position, const LayoutSize& size) const;
  // Raises (positive) or lowers the unclipped counts of this control and its ancestors.
  void AddToUnclippedCounts(LONG delta);
  // What this control adds to its ancestors' unclipped counts.
  LONG GetUnclippedContribution() const;
  void CollectUnclipped(Array<LControl*>& collected) const;
  // Whether a size change of the text may change the control's size along the axis.
  bool TextCanResize(LONG axis) const;
  void ReuseOrCreateChildren(RCPtrArray<LControl, 1, 0>& setAside);
  // Offers the window's client position with the control's size to OnWindowRect (1 moves the
  // window there) and places the control there.
  void OfferWindowRect();
  // A top-level control's placement: at the client origin, as large as the client area, docking
  // kept.
  void FillClientArea();
  // Whether a new child of that descriptor belongs before the parent's last child.
  static bool MustSortUnder(const RCPtr<LControl>& parent, const ConstRCPtr<LControlDescriptor>& descriptor);
  // The create function's steps after construction.
  void RunCreation(const RCPtr<LControl>& parent, const ConstRCPtr<LControlDescriptor>& descriptor,
                   const RCPtr<LRootWindow>& rootWindow, bool sortParent);
  // Shows the control's cursor when the pointer enters it, and the one it replaced when the
  // pointer leaves (or the capture ends outside).
  void ApplyCursor(ULONG changed, ULONG conditions);
  // Not focusable itself, or an ancestor is, up to a focus boundary.
  bool StartsNotFocusableChain() const;
  // Showing up the tree, its own enabled flag set and its parent enabled up the tree: a press,
  // a release or a capture may reach it.
  bool TakesPointerInput() const;
  // Where the control hangs in its tree; a handler it notifies may take it out or move it, after
  // which it announces nothing more of the event it was handling.
  struct TreePlace {
    const LControl* parent;
    const LRootWindow* rootWindow;
  };
  TreePlace GetTreePlace() const;
  bool IsStillAt(const TreePlace& place) const;
  // The window lets go of a capture (of the hover) held by this control or one below it, while the
  // tree can still reach the window: a capture would keep every later pointer event, a hover
  // would show when the control comes back.
  void ReleaseCaptureWithin();
  void EndHoverWithin();
  // The larger of the z orders of the control and its ancestors, each the lowest int when it clips
  // to its parent.
  LONG GetEffectiveZOrder() const;
  // A clipped, not fully docked control whose parent's client area leaves the point out.
  bool IsClippedAwayAt(PointT<LONG> point) const;
  // The click action, then the click notification: 0, E_INVALIDARG for null.
  using ClickAction = void (LControl::*)(const ConstRCPtr<LMouseButtonParam>&);
  QVRESULT RunClick(const ConstRCPtr<LMouseButtonParam>& param, ClickAction action, const WCHAR* name);
  // Clears every press and drag of the buttons.
  void ClearPressesAndDrags();
  // A child now contains the focus: another child that had it loses it; a parent without it
  // passes the news up. False when the other child refused to lose it.
  bool AdoptChildFocus(const LControl* child);
  // The parent takes the focus from a control that can no longer hold it; the control takes it
  // when it can and its parent has it.
  void MoveFocusAfterStateChange(bool losing);
  // "NID_SIBLING_KEY": a key bound in the local hot keys of a showing, enabled control is taken
  // (result 0) and its notification, with the same parameter, delivered to the control itself. 1.
  NHRESULT OnSiblingKey(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Subscribes (or unsubscribes) the menu hot-key handler for each item's notification that a
  // hot-key table knows, submenus included. E_INVALIDARG for null, else 0.
  QVRESULT RegisterMenuHotKeys(const ConstRCPtr<LMenuDescriptor>& menu, bool subscribe);
  // A menu item's notification arrived: a notification of that name goes to the receiver of the
  // hot-key table that knows it. 1.
  NHRESULT OnMenuHotKey(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Registers the idle handler at the root window; 0 without root window or handler table.
  QVRESULT RegisterIdle();
  NHRESULT OnIdleNotification(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<Handlers> m_handlerTable;
  String m_name;
  ConstRCPtr<LControlDescriptor> m_descriptor;
  RCPtr<LLayoutDescriptor> m_layout;
  bool m_dependsOnParent = true;
  bool m_dependsOnChildren = true;
  PointT<double> m_position;
  PointT<double> m_size;
  PointT<double> m_scrollOffset;
  float m_scale = 1.0f;
  LONG m_unclippedCount = 0;
  RCPtr<LConditionsParam> m_conditionsParam;
  bool m_hasFocus = false;
  bool m_containsFocus = false;
  bool m_captured = false;
  bool m_pointerInside = false;
  bool m_hoverForced = false;
  // Per button (left, middle, right): pressed, not yet moved the drag threshold; then dragging.
  bool m_pressed[3] = {false, false, false};
  bool m_dragging[3] = {false, false, false};
  bool m_leftOutOfHitTest = false;
  bool m_excludedFromHitTest = false;
  LONG m_dragThreshold = 1;
  LONG m_dragMode = 0;
  ConstRCPtr<LMouseButtonParam> m_lastLeftPress;
  // Where the last press happened, in the parent's coordinates.
  PointT<double> m_pressPosition;
  double m_normalizedValue = 0.0;
  double m_minimum = 0.0;
  double m_maximum = 0.0;
  LONG m_rangeMode = 0;
  RCPtrArray<LLook, 1, 0> m_looks;
  Array<float> m_blendAmounts;
  float m_opacity = 1.0f;
  RCPtr<LControl> m_parent;
  RCPtr<LRootWindow> m_rootWindow;
  ConstRCPtr<LStringTable> m_stringTable;
  bool m_wantsTab = false;
  RCPtr<LGlobalHotKeyManager> m_localHotKeys;
  bool m_notFocusable = true;
  bool m_focusBoundary = false;
  bool m_textScrolls = false;
  bool m_inheritFont = false;
  bool m_familyFromBase = false;
  bool m_sizeFromBase = false;
  bool m_styleFromBase = false;
  bool m_sizeIsRelative = false;
  float m_relativeFactor = 1.0f;
  ConstRCPtr<LFont> m_font;
  LONG m_xOverflow = 0;
  LONG m_yOverflow = 0;
  String m_text;
  ConstRCPtr<LMenuDescriptor> m_contextMenuDescriptor;
  RCPtr<LNotificationReceiver> m_menuNotificationReceiver;
  String m_toolTipText;
  bool m_useParentToolTip = false;
  bool m_initialized = false;
  bool m_layoutInProgress = false;
  LONG m_idleCount = 0;
  HCURSOR m_cursor = nullptr;
  // The window's cursor that the control's own replaced.
  HCURSOR m_savedCursor = nullptr;
  RCPtrArray<LControl, 1, 0> m_popups;
  RCPtr<LMenuItemUpdater> m_menuItemUpdater;
  RCPtr<LNotificationCenter> m_notificationCenter;
  ChildControlList m_children{this};

  // --- Scrolling, dragging, auto-scroll and idle animations ---
  // The content moved under a pointer inside the control: the window finds the hovered control again.
  void RetestHoverAfterScroll();
  // Mode 1: the drop target under the window's pointer, the dragged control left out of the search.
  RCPtr<LControl> FindDropTargetUnderPointer();
  // The control under the window point with the listed controls left out of hit testing; the
  // marks go when the hit test returns or throws.
  static RCPtr<LControl> HitTestWithout(LRootWindow& rootWindow, const RCPtrArray<LControl, 1, 0>& excluded,
                                        PointT<LONG> point);
  // The idle work of dragging and animations, run by the idle handler before the popups close.
  void StepAutoScroll(LONG axis);
  void StepAnimation(LONG axis);
  // The animation set-up shared by grow and shrink.
  QVRESULT StartSizeAnimation(LONG axis, bool grow);
  // Mode 3: the displacement along one axis kept within the drag bounds, with the edge check that
  // decides whether (and how fast) the parent scrolls while the pointer (the parent's content
  // coordinates) is near the visible area's edge. The parent's scroll velocity, 0 for none.
  double ConfineDragAlong(LONG axis, double pointer, double& displacement, const RectD& bounds,
                          const RectD& visible) const;
  struct AutoScrollAxis {
    bool active = false;
    double time = 0.0;
    double velocity = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    RCPtr<LControl> follower;
  };
  struct SizeAnimationAxis {
    bool growing = false;
    bool shrinking = false;
    DWORD time = 0;
  };
  LONG m_dragAxes = 0;
  PointT<double> m_dragStartSize;
  PointT<double> m_dragStartParentScroll;
  // The layout's absolute offsets and sizes when the drag began, times the scale factor.
  RectD m_dragStart;
  bool m_wasUnclipped = false;
  bool m_wasDocked[2] = {false, false};
  RCPtr<LControl> m_dropTarget;
  bool m_inDragMove = false;
  AutoScrollAxis m_autoScroll[2];
  SizeAnimationAxis m_animation[2];
};

template <class T>
QVRESULT LControl::Create(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                          const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LRootWindow>& rootWindow) {
  static_cast<void>(s_createdClassNoted<T>);
  const bool sortParent = MustSortUnder(parent, descriptor);
  const String& name = descriptor ? descriptor->GetName() : String::GetEmpty();
  const RCPtr<LControl> control(new T(parent, name));
  control->RunCreation(parent, descriptor, rootWindow, sortParent);
  result = control;
  return 0;
}

}  // namespace Qv

// Creation of controls from descriptors: the steps of the create function, the first application
// and the re-application of a descriptor, the creation of the children, initialisation and the
// create parameters.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace Qv {

namespace {

// Create-parameter ids the base reads.
constexpr WCHAR InitialValueId[] = u"INITIAL_VALUE";
constexpr WCHAR NotFocusableId[] = u"NOT_FOCUSABLE";
constexpr WCHAR UseParentToolTipId[] = u"USE_PARENT_TOOLTIP";
constexpr WCHAR WantsTabId[] = u"WANTS_TAB";
constexpr WCHAR DeferCreateId[] = u"DEFER_CREATE";
// String-table ids and prefixes the base reads.
constexpr WCHAR LabelId[] = u"LABEL";
constexpr WCHAR ToolTipId[] = u"TOOLTIP";
constexpr WCHAR LocalHotKeyPrefix[] = u"LHK";

// Copies the parameter into value and returns a pointer to value when found. Returns null when the
// descriptor is null, has no create parameters or lacks the id, so callers test the result rather
// than value.
const LControlDescriptor::String* FindCreateParam(const ConstRCPtr<LControlDescriptor>& descriptor, const WCHAR* id,
                                                  LControlDescriptor::String& value) {
  if (!descriptor || !descriptor->GetCreateParams()) return nullptr;
  return descriptor->GetCreateParams()->Contains(id, value) ? &value : nullptr;
}

// Hand-made descriptors may lack a layout record: they are created as if ordered 0.
LONG LayoutOrderOf(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const LLayoutDescriptor* layout = descriptor ? descriptor->GetLayoutDescriptor().Get() : nullptr;
  return layout == nullptr ? 0 : layout->LayoutOrder;
}

// The children a descriptor's skin lists; null without skin.
const LSkinDescriptor::SubControls* SubControlsOf(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor || !descriptor->GetSkin()) return nullptr;
  return descriptor->GetSkin()->GetSubControls().Get();
}

// ApplyDescriptor uses this test on each position and size record to set m_dependsOnParent.
bool IsParentOrClient(LONG kind) { return kind == LayoutPosition::Parent || kind == LayoutPosition::Client; }

}  // namespace

// Compares without regard to case and after trimming, so " True " reads true, while "yes" or "1"
// read false.
bool LControl::ReadBoolean(const String& text) { return text.ToLower().Trim() == u"true"; }

// Parses with strtod_l, so "0.5" reads 0.5 even under a process locale that writes a comma. Text
// that holds no number gives 0 by strtod's rule, and a NaN result is turned into 0.0.
double LControl::ReadNumber(const String& text) {
  const StringT<char, WCHAR> narrow = text.ToNarrow();
  // The classic locale, whatever the process's: skin files write a point.
  static const locale_t classic = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  const double value = strtod_l(narrow.GetCString(), nullptr, classic);
  return std::isnan(value) ? 0.0 : value;
}

// CreateChildControls skips a child only when DEFER_CREATE is present and reads true.
bool LControl::IsDeferred(const ConstRCPtr<LControlDescriptor>& childDescriptor) {
  String value;
  return FindCreateParam(childDescriptor, DeferCreateId, value) != nullptr && ReadBoolean(value);
}

// Compares the new descriptor's layout order with that of the parent's most recently inserted
// child. For example, order 2 arriving after a child ordered 5 gives true. A missing parent or an
// empty child list gives false.
bool LControl::MustSortUnder(const RCPtr<LControl>& parent, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!parent || parent->m_children.Count() == 0) return false;
  const LControl& last = *parent->m_children.GetAt(parent->m_children.Count() - 1, InsertionOrder);
  return LayoutOrderOf(descriptor) < LayoutOrderOf(last.m_descriptor);
}

// Runs first creation in a fixed order. The string table is set before ApplyDescriptor reads LABEL
// from it. Children are created after the control's own descriptor is applied. Initialize and
// BindChildren run before m_initialized is set, so ApplyDescriptor took its first-application path
// here.
void LControl::RunCreation(const RCPtr<LControl>& parent, const ConstRCPtr<LControlDescriptor>& descriptor,
                           const RCPtr<LRootWindow>& rootWindow, bool sortParent) {
  m_rootWindow = rootWindow;
  SetStringTable(descriptor);
  ApplyDescriptor(descriptor);
  // A control its parent refused (a sibling of the same name) has no place there to sort.
  if (sortParent && m_parent.Get() == parent.Get()) parent->m_children.Sort();
  CreateChildControls(descriptor);
  Initialize();
  BindChildren();
  // From here on, ApplyDescriptor takes its re-application path.
  m_initialized = true;
}

// The table is copied, so setting the fallback language leaves the descriptor's table untouched.
// Without a table, m_stringTable stays as it was.
void LControl::SetStringTable(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor || !descriptor->GetStringTable()) return;
  const RCPtr<LStringTable> copy(new LStringTable(*descriptor->GetStringTable()));
  // The copy keeps the source's language and falls back to English.
  copy->fallbackLanguage = LanguageEnglish;
  m_stringTable = copy;
}

// Without a string table the result is an empty string.
LControl::String LControl::GetLocalizedString(const WCHAR* id) const {
  String text;
  if (m_stringTable) m_stringTable->GetString(id, &text);
  return text;
}

// Serves both first creation and re-skinning, the latter chosen by m_initialized. Returns
// E_INVALIDARG for a null descriptor and 0 otherwise.
QVRESULT LControl::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_INVALIDARG;
  // Keeps this control referenced while the steps below call out to its parent, children and
  // window.
  const RCPtr<LControl> keepAlive(this);
  bool wasVisible = true;
  bool wasEnabled = true;
  // On re-application, the shown visible and enabled states are captured before the new layout
  // record replaces them.
  if (m_initialized) {
    wasVisible = IsVisible();
    wasEnabled = IsEnabled();
    SetClipToParent(true);
  }
  m_descriptor = descriptor;
  const LLayoutDescriptor* source = descriptor->GetLayoutDescriptor().Get();
  // The layout record is copied, so later placement changes leave the descriptor alone. A
  // descriptor without one gets a default record.
  m_layout = RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(source != nullptr ? *source : LLayoutDescriptor()));
  // A position or size placed against the parent or client makes the control depend on its parent.
  // A referenced minimum or maximum makes it depend on its children.
  m_dependsOnParent = IsParentOrClient(m_layout->XPosition.ReferenceKind) ||
                      IsParentOrClient(m_layout->YPosition.ReferenceKind) ||
                      IsParentOrClient(m_layout->XSize.Kind) || IsParentOrClient(m_layout->YSize.Kind);
  m_dependsOnChildren = m_layout->XMinimum.Referenced || m_layout->YMinimum.Referenced ||
                        m_layout->XMaximum.Referenced || m_layout->YMaximum.Referenced;

  // A control with a root window is always laid out visible.
  if (m_rootWindow) {
    m_layout->Visible = true;
    wasVisible = true;
    if (m_initialized) OfferWindowRect();
  }
  // The flags are first reset to the shown states, and the setters run only on a real change. For
  // example, a control shown visible whose new layout is hidden gets Visible put back to true,
  // then SetVisible(false).
  if (m_initialized) {
    const bool visible = m_layout->Visible;
    const bool enabled = m_layout->Enabled;
    m_layout->Visible = wasVisible;
    m_layout->Enabled = wasEnabled;
    if (visible != wasVisible) SetVisible(visible);
    if (enabled != wasEnabled) SetEnabled(enabled);
    String notFocusable;
    if (FindCreateParam(descriptor, NotFocusableId, notFocusable) != nullptr) {
      SetNotFocusable(ReadBoolean(notFocusable));
    } else {
      SetNotFocusable(m_layout->TabStop < 0);
    }
  }

  const ConstRCPtr<LFontDescriptor>& font = descriptor->GetFont();
  // A missing font, or an overflow value not above 0, falls back to clipping.
  m_xOverflow = font && font->XOverflow > 0 ? font->XOverflow : LFontDescriptor::OverflowClip;
  m_yOverflow = font && font->YOverflow > 0 ? font->YOverflow : LFontDescriptor::OverflowClip;

  // The new looks show as the old ones did: a control whose class chooses no look from its state
  // (a panel) would otherwise show none after a reskin, as nothing selects one again.
  const Array<float> shownBlends = m_blendAmounts;
  m_looks.SetCount(0);
  m_blendAmounts.SetCount(0);
  const RCPtr<LSkinDescriptor>& skin = descriptor->GetSkin();
  if (skin && skin->GetLookList()) {
    const LookList& lookList = *skin->GetLookList();
    const bool wordWrap = m_xOverflow == LFontDescriptor::OverflowWrap;
    for (ULONG index = 0; index < lookList.GetCount(); ++index) {
      const RCPtr<LLookDescriptor>& entry = lookList.GetAt(index);
      // A null look entry still gets an empty LLook, so look indices stay aligned with the list.
      AddLook(entry ? LLook::Create(entry, wordWrap) : RCPtr<LLook>(new LLook()));
    }
  }
  // Blend amounts are copied by index up to the shorter count. With 3 old and 5 new looks, looks 0
  // to 2 keep their shown blend and looks 3 and 4 keep their new values.
  if (m_initialized) {
    for (ULONG index = 0; index < m_blendAmounts.GetCount() && index < shownBlends.GetCount(); ++index) {
      m_blendAmounts.GetAt(index) = shownBlends.GetAt(index);
    }
  }

  m_inheritFont = descriptor->GetFontInheritsFromParent();
  // Without a font record, the previous font stays.
  if (font) {
    m_sizeIsRelative = font->SizeIsRelative;
    SetFont(font->Family, font->Size, font->Style, font->SizeIsRelative);
  }

  if (m_initialized) {
    // Made to differ so that the new looks receive the text.
    const String text = m_text;
    m_text = text + String(u"~");
    UpdateText(text, false);
  } else if (m_stringTable) {
    String label;
    if (m_stringTable->GetString(LabelId, &label)) UpdateText(label, false);
  }

  // An unclipped control adds one to its parent's count of unclipped controls.
  if (!m_layout->Clip && m_parent) m_parent->AddToUnclippedCounts(1);

  // The current children leave m_children in insertion order. On first creation, nothing below
  // uses them again.
  RCPtrArray<LControl, 1, 0> setAside;
  for (ULONG index = 0; index < m_children.Count(); ++index) setAside.AddItem(m_children.GetAt(index, InsertionOrder));
  m_children.RemoveAll();
  if (m_containsFocus) {
    TakeFocus(true);
    // A focus holder set aside is out of the tree; reused, it comes back without the focus.
    for (ULONG index = 0; index < setAside.GetCount(); ++index) {
      const RCPtr<LControl>& child = setAside.GetAt(index);
      if (child->m_hasFocus || child->m_containsFocus) child->KillFocus();
    }
  }

  // Position and size are cleared, so Layout computes them from the new record.
  m_position = {};
  m_size = {};
  Layout();

  // First creation ends here. Look 0 is selected, and the conditions record keeps the old
  // conditions as previous before taking the current ones.
  if (!m_initialized) {
    SelectLook(0);
    m_conditionsParam->PreviousConditions = m_conditionsParam->Conditions;
    m_conditionsParam->Conditions = GetConditions();
    m_conditionsParam->Point = m_pressPosition;
    return 0;
  }
  // On re-application, the children are rebuilt and rebound. A root-window control is then
  // stretched over the client area, and the whole control is marked for redraw.
  ReuseOrCreateChildren(setAside);
  BindChildren();
  m_children.MarkChanged();
  if (m_rootWindow) FillClientArea();
  InvalidateAll();
  return 0;
}

// The rect starts at the client origin with this control's size, and OnWindowRect may change it; a
// result of 1 applies it to the window. Both axes are then pinned to the client origin with
// self-sized records carrying this control's size and no relative offsets.
void LControl::OfferWindowRect() {
  const RectT<LONG>& client = m_rootWindow->GetClientRect();
  const PointT<LONG> size = ToIntPoint(m_size);
  RectT<LONG> rectangle{client.x, client.y, size.x, size.y};
  if (OnWindowRect(rectangle) == 1) m_rootWindow->SetWindowRect(rectangle);
  const auto place = [](LayoutPosition& position, LayoutSize& sizeRecord, LONG origin, double extent) {
    position.RelativeOffset = 0.0f;
    position.AbsoluteOffset = origin;
    sizeRecord.Kind = LayoutSize::Self;
    sizeRecord.RelativeOffset = 0.0f;
    sizeRecord.AbsoluteOffset = extent;
  };
  LayoutPosition xPosition = m_layout->XPosition, yPosition = m_layout->YPosition;
  LayoutSize xSize = m_layout->XSize, ySize = m_layout->YSize;
  place(xPosition, xSize, client.x, m_size.x);
  place(yPosition, ySize, client.y, m_size.y);
  SetPlacementBothAxes(xPosition, xSize, yPosition, ySize);
}

// Anchors both axes at the client origin and sizes them to the full client area, with relative
// size 1.0 and no offsets. Other fields of the records come from the current layout.
void LControl::FillClientArea() {
  const auto fill = [](LayoutPosition position, LayoutSize size, LayoutPosition& filledPosition,
                       LayoutSize& filledSize) {
    position.Anchor = 0.0f;
    position.ReferenceKind = LayoutPosition::Client;
    position.RelativeOffset = 0.0f;
    position.AbsoluteOffset = 0.0;
    size.Kind = LayoutSize::Client;
    size.RelativeOffset = 1.0f;
    size.AbsoluteOffset = 0.0;
    filledPosition = position;
    filledSize = size;
  };
  LayoutPosition xPosition, yPosition;
  LayoutSize xSize, ySize;
  fill(m_layout->XPosition, m_layout->XSize, xPosition, xSize);
  fill(m_layout->YPosition, m_layout->YSize, yPosition, ySize);
  SetPlacementBothAxes(xPosition, xSize, yPosition, ySize);
}

void LControl::ReuseOrCreateChildren(RCPtrArray<LControl, 1, 0>& setAside) {
  // Stays set while children are created and is cleared before the single Layout at the end.
  m_layoutInProgress = true;
  const LSkinDescriptor::SubControls* subControls = SubControlsOf(m_descriptor);
  for (ULONG index = 0; subControls != nullptr && index < subControls->GetCount(); ++index) {
    const ConstRCPtr<LControlDescriptor> childDescriptor = subControls->GetAt(index);
    if (!childDescriptor) continue;
    RCPtr<LControl> reused;
    // Matches by name, either the same buffer or equal text. A match is removed from setAside, so
    // a duplicate name cannot reuse it twice. Without a match, CreateChild asks the factory for a
    // new control.
    for (ULONG each = 0; each < setAside.GetCount(); ++each) {
      const RCPtr<LControl>& candidate = setAside.GetAt(each);
      const String& name = childDescriptor->GetName();
      if (candidate->m_name.GetBuffer() == name.GetBuffer() || candidate->m_name == name) {
        setAside.RemoveItem(each, reused);
        break;
      }
    }
    CreateChild(reused, childDescriptor);
  }
  // CreateChild returns 1 for a control with no descriptor without touching it. Unmatched children
  // therefore stay out of the emptied m_children.
  for (ULONG each = 0; each < setAside.GetCount(); ++each) CreateChild(setAside.GetAt(each), nullptr);
  m_layoutInProgress = false;
  if (m_children.Count() > 0) Layout();
  UpdateConditions();
}

// Asks the factory for each non-null, non-deferred sub-control, with this control as parent. With
// no skin or no factory, the control ends up with no children. Layout runs in every case, and the
// result is always 0.
QVRESULT LControl::CreateChildControls(const ConstRCPtr<LControlDescriptor>& descriptor) {
  m_children.RemoveAll();
  const LSkinDescriptor::SubControls* subControls = SubControlsOf(descriptor);
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (subControls != nullptr && factory) {
    const RCPtr<LControl> self(this);
    for (ULONG index = 0; index < subControls->GetCount(); ++index) {
      const ConstRCPtr<LControlDescriptor> childDescriptor = subControls->GetAt(index);
      if (!childDescriptor || IsDeferred(childDescriptor)) continue;
      factory->CreateControl(childDescriptor, self);
    }
  }
  Layout();
  return 0;
}

// With an existing control, it is reparented and then re-skinned only if SetParent returns a
// non-negative result; that result is returned, or 1 when no descriptor is given. With a null
// control, the factory makes a new one, and E_FAIL is returned when the descriptor or the factory
// is missing.
QVRESULT LControl::CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (control) {
    if (!descriptor) return 1;
    const LONG result = control->SetParent(RCPtr<LControl>(this));
    if (result >= 0) control->ApplyDescriptor(descriptor);
    return result;
  }
  if (!descriptor) return E_FAIL;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (!factory) return E_FAIL;
  factory->CreateControl(descriptor, RCPtr<LControl>(this));
  return 0;
}

// The handler table and create parameters come first. The tooltip and the local hot keys need the
// string table. A control with no parent or with no local hot keys registers nothing more.
QVRESULT LControl::Initialize() {
  m_notificationCenter = GetApplicationNotificationCenter();
  m_handlerTable = RCPtr<Handlers>(new Handlers(this));
  ApplyCreateParams();
  if (!m_stringTable) return 0;
  m_stringTable->GetString(ToolTipId, &m_toolTipText);
  m_localHotKeys = RCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(nullptr));
  m_localHotKeys->LoadHotKeys(m_stringTable, LocalHotKeyPrefix);
  if (!m_parent || m_localHotKeys->IsEmpty()) return 0;
  // The sibling-key notification is registered both with the parent and by name in the control's
  // own handler table.
  RegisterHandler(&LControl::OnSiblingKey, m_parent, NID_SIBLING_KEY);
  m_handlerTable->RegisterForNotificationByName(&LControl::OnSiblingKey, NID_SIBLING_KEY);
  return 0;
}

// Parameters that are not present leave their fields unchanged, except focusability, which falls
// back to the tab stop. Without any create parameters, nothing is set.
void LControl::ApplyCreateParams() {
  if (!m_descriptor || !m_descriptor->GetCreateParams()) return;
  String value;
  if (FindCreateParam(m_descriptor, InitialValueId, value) != nullptr) SetNormalizedValue(ReadNumber(value));
  if (FindCreateParam(m_descriptor, NotFocusableId, value) != nullptr) {
    SetNotFocusable(ReadBoolean(value));
  } else {
    // Without a layout record, the control is left focusable.
    SetNotFocusable(m_layout && m_layout->TabStop < 0);
  }
  if (FindCreateParam(m_descriptor, UseParentToolTipId, value) != nullptr) m_useParentToolTip = ReadBoolean(value);
  if (FindCreateParam(m_descriptor, WantsTabId, value) != nullptr) m_wantsTab = ReadBoolean(value);
}

}  // namespace Qv

// The parameter objects that notifications of the control base and the list controls carry. Each
// has LRefCountedObject as virtual base, so a notification holds it as an LRefCountedObject and a
// handler reads it back with LNotification::GetParameterAs<P>, which answers null for a missing or
// foreign parameter. Fields are carried unchanged from the creator to the handlers; a handler may
// write into them (a receiver that moves the point, for instance).
//
// Pools. The parameters made for every input event and value step take their memory from a
// process-wide block pool of their class (ReuseAllocator.h), so pointer movement and value dragging
// allocate nothing once the pools have grown: a freed block reads 0x7D until it is handed out
// again, the last freed first. Each pool takes its own lock: the parameters are made on the UI
// thread, but a receiver on another thread (a queue drained elsewhere, a worker keeping a point)
// may release the last reference there. A derived class of another size (LItemConditionsParam) is
// served by the heap and passes through its base's pool untouched.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/ReuseAllocator.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Window/KeyCode.h"

namespace Qv {

class LMenuDescriptor;

// The process-wide pool of a parameter class, made on first use; it locks itself.
template <class T, ULONG n>
ReuseAllocator<T, n>& GetParamPool() {
  static ReuseAllocator<T, n> pool(true);
  return pool;
}

// The allocation operators of a pooled parameter class.
template <class T, ULONG n>
using PooledParam = ReuseAllocated<T, n, &GetParamPool<T, n>>;

// Pointer parameters carry only the KeyModifierCtrl, KeyModifierShift and KeyModifierAlt bits of
// Window/KeyCode.h.

// A point in the control's coordinates. Text: "point(%d, %d)".
class LPointParam : public virtual LRefCountedObject {
 public:
  explicit LPointParam(PointT<LONG> point = {});
  StringT<WCHAR, char> ToString() const override;

  PointT<LONG> Point;
};

// The point with the modifier keys held and the pointer's index (0 for all mouse input). Text: the
// point's, then "  modifiers: 0x%08x".
class LPointWithModifiersParam : public LPointParam, public PooledParam<LPointWithModifiersParam, 32> {
 public:
  LPointWithModifiersParam(PointT<LONG> point = {}, ULONG modifiers = 0, LONG pointerIndex = 0);
  // A parameter in a block of the class's pool (a new block when none is free).
  static ConstRCPtr<LPointWithModifiersParam> Create(PointT<LONG> point, ULONG modifiers, LONG pointerIndex);
  StringT<WCHAR, char> ToString() const override;

  ULONG Modifiers;
  LONG PointerIndex;
};

// A mouse button pressed or released: the button (1, 2 or 4), 1 for a double click and for the
// release that follows it, and the buttons down when the event was reported. Text: its base's.
class LMouseButtonParam : public LPointWithModifiersParam, public PooledParam<LMouseButtonParam, 32> {
 public:
  using PooledParam<LMouseButtonParam, 32>::operator new;
  using PooledParam<LMouseButtonParam, 32>::operator delete;

  LMouseButtonParam(LONG button = 0, PointT<LONG> point = {}, ULONG modifiers = 0, LONG doubleClick = 0,
                    ULONG buttonsHeld = 0, LONG pointerIndex = 0);
  // A parameter in a block of the class's pool (a new block when none is free).
  static ConstRCPtr<LMouseButtonParam> Create(LONG button, PointT<LONG> point, ULONG modifiers, LONG doubleClick,
                                              ULONG buttonsHeld, LONG pointerIndex);

  LONG Button;
  LONG DoubleClick;
  ULONG ButtonsHeld;
};

// A wheel step: direction 1 away from the user, 0 towards, 3 the horizontal wheel to the right, 2
// to the left. Text: its base's, then "  direction: up" for any direction but 0, "  direction:
// down" for 0.
class LMouseWheelParam : public LPointWithModifiersParam, public PooledParam<LMouseWheelParam, 4> {
 public:
  using PooledParam<LMouseWheelParam, 4>::operator new;
  using PooledParam<LMouseWheelParam, 4>::operator delete;

  LMouseWheelParam(PointT<LONG> point = {}, ULONG modifiers = 0, LONG direction = 0, LONG pointerIndex = 0);
  StringT<WCHAR, char> ToString() const override;

  LONG Direction;
};

// A control's value: normalised (0 to 1) and mapped onto the control's range. Text:
// "ValueParam = %lf" with the normalised value.
class LValueParam : public virtual LRefCountedObject, public PooledParam<LValueParam, 4> {
 public:
  explicit LValueParam(double normalizedValue = 0.0, double valueInRange = 0.0);
  StringT<WCHAR, char> ToString() const override;

  double NormalizedValue;
  double ValueInRange;
};

// A change of a control's condition bits (0 has focus, 1 contains focus, 2 pointer inside, 3
// capture, 4 and 7 left-button drag, 5 and 8 middle, 6 and 9 right, 10 enabled, 11 visible, 12
// hover) and the control's position at the change. Text: "(%g, %g)" with the point.
class LConditionsParam : public virtual LRefCountedObject, public PooledParam<LConditionsParam, 4> {
 public:
  LConditionsParam(ULONG previousConditions = 0, ULONG conditions = 0, PointT<double> point = {});
  StringT<WCHAR, char> ToString() const override;

  ULONG PreviousConditions;
  ULONG Conditions;
  PointT<double> Point;
};

// A list item's conditions: its index in the list, the index of its first look with a blend above
// zero (-1 for none), and 1 while the pointer is inside the item. Made on the heap. Text: its
// base's.
class LItemConditionsParam : public LConditionsParam {
 public:
  LItemConditionsParam(ULONG previousConditions = 0, ULONG conditions = 0, PointT<double> point = {},
                       LONG itemIndex = 0, LONG lookIndex = -1, LONG pointerInside = 0);

  LONG ItemIndex;
  LONG LookIndex;
  LONG PointerInside;
};

// Any counted object with an index. Text: "LIndexedDataParam: Index = %d, Data = " and the data's
// own text (nothing for null data).
class LIndexedDataParam : public virtual LRefCountedObject {
 public:
  explicit LIndexedDataParam(const ConstRCPtr<LRefCountedObject>& data = nullptr, LONG index = 0);
  StringT<WCHAR, char> ToString() const override;

  ConstRCPtr<LRefCountedObject> Data;
  LONG Index;
};

// The indexed data with a value. Text: its base's, " Value = " and the value by "%lf".
class LIndexedDataWithValueParam : public LIndexedDataParam {
 public:
  LIndexedDataWithValueParam(const ConstRCPtr<LRefCountedObject>& data = nullptr, LONG index = 0, double value = 0.0);
  StringT<WCHAR, char> ToString() const override;

  double Value;
};

// A key from the keyboard or a hot key: the key code and its source word (1 for keyboard and hot
// keys, 0 for the navigation keys the control base makes). Made on the heap; defined here in full
// so that only its users link the window layer, whose key names give its text: the key's ToString.
class LKeyParam : public virtual LRefCountedObject {
 public:
  explicit LKeyParam(const KeyCode& key = KeyCode(), ULONG flag = 0) : Key(key), Flag(flag) {}
  StringT<WCHAR, char> ToString() const override { return Key.ToString(); }

  KeyCode Key;
  // The confine flag: while set, Tab navigation wraps around inside a group instead of leaving it.
  ULONG Flag;
  // The controls that handed the key on, in order; the last is the key's current source.
  RCPtrArray<LRefCountedObject, 1, 0> Path;
};

// A chosen menu entry, the parameter of the notification the entry sends: the menu level it was
// chosen in and its index there (-1 when the menu's current entry was past its end). Pooled like
// the input parameters. Its operations are defined with the menu model (Controls/Menus), so that
// only the menu code links it. Text: the base's.
class LMenuActivationParam : public virtual LRefCountedObject, public PooledParam<LMenuActivationParam, 4> {
 public:
  LMenuActivationParam(const ConstRCPtr<LMenuDescriptor>& menu, LONG index);
  LMenuActivationParam(const LMenuActivationParam&) = delete;
  LMenuActivationParam& operator=(const LMenuActivationParam&) = delete;
  ~LMenuActivationParam() override;

  ConstRCPtr<LMenuDescriptor> Menu;
  LONG Index;
};

}  // namespace Qv

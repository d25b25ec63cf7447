/*
 * Defines the constructors, pooled factories and text forms of the notification parameter classes.
 * Each ToString builds its base's text first and then appends its own fields. Create allocates
 * with the class's own operator new, so the object lands in a block of that class's pool.
 */
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {

namespace {

using String = StringT<WCHAR, char>;

}  // namespace

LPointParam::LPointParam(PointT<LONG> point) : Point(point) {}

// Only the point is printed; the derived classes append their fields after this text.
String LPointParam::ToString() const { return String::Format(u"point(%d, %d)", Point.x, Point.y); }

LPointWithModifiersParam::LPointWithModifiersParam(PointT<LONG> point, ULONG modifiers, LONG pointerIndex)
    : LPointParam(point), Modifiers(modifiers), PointerIndex(pointerIndex) {}

// The new expression uses the PooledParam operator new, so the block comes from the pool of this
// class, or is a new block when the pool has none free.
ConstRCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(PointT<LONG> point, ULONG modifiers,
                                                                     LONG pointerIndex) {
  return ConstRCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers, pointerIndex));
}

String LPointWithModifiersParam::ToString() const {
  // Modifiers is printed as eight hex digits, so Ctrl alone reads as something like "point(3, 4)
  // modifiers: 0x0000000N".
  return LPointParam::ToString() + String::Format(u"  modifiers: 0x%08x", Modifiers);
}

// This object has two pooled bases. The using-declarations in the class pick LMouseButtonParam's
// own pool here, not the pool of LPointWithModifiersParam.
ConstRCPtr<LMouseButtonParam> LMouseButtonParam::Create(LONG button, PointT<LONG> point, ULONG modifiers,
                                                       LONG doubleClick, ULONG buttonsHeld, LONG pointerIndex) {
  return ConstRCPtr<LMouseButtonParam>(
      new LMouseButtonParam(button, point, modifiers, doubleClick, buttonsHeld, pointerIndex));
}

LMouseButtonParam::LMouseButtonParam(LONG button, PointT<LONG> point, ULONG modifiers, LONG doubleClick,
                                     ULONG buttonsHeld, LONG pointerIndex)
    : LPointWithModifiersParam(point, modifiers, pointerIndex),
      Button(button),
      DoubleClick(doubleClick),
      ButtonsHeld(buttonsHeld) {}

LMouseWheelParam::LMouseWheelParam(PointT<LONG> point, ULONG modifiers, LONG direction, LONG pointerIndex)
    : LPointWithModifiersParam(point, modifiers, pointerIndex), Direction(direction) {}

String LMouseWheelParam::ToString() const {
  // Any nonzero direction reads "up". The horizontal wheel to the right (3) and to the left (2)
  // therefore both print "up", and only 0 prints "down".
  return LPointWithModifiersParam::ToString() + String::Format(u"  direction: %s", Direction != 0 ? u"up" : u"down");
}

LValueParam::LValueParam(double normalizedValue, double valueInRange)
    : NormalizedValue(normalizedValue), ValueInRange(valueInRange) {}

// Only the normalised value appears in the text; ValueInRange is never shown.
String LValueParam::ToString() const { return String::Format(u"ValueParam = %lf", NormalizedValue); }

LConditionsParam::LConditionsParam(ULONG previousConditions, ULONG conditions, PointT<double> point)
    : PreviousConditions(previousConditions), Conditions(conditions), Point(point) {}

// The condition bits are left out of the text. Only the position is printed, with %g, for example
// "(12.5, 3)".
String LConditionsParam::ToString() const { return String::Format(u"(%g, %g)", Point.x, Point.y); }

LItemConditionsParam::LItemConditionsParam(ULONG previousConditions, ULONG conditions, PointT<double> point,
                                           LONG itemIndex, LONG lookIndex, LONG pointerInside)
    : LConditionsParam(previousConditions, conditions, point),
      ItemIndex(itemIndex),
      LookIndex(lookIndex),
      PointerInside(pointerInside) {}

// Heap-made, it must never be taken for one of its base's blocks.
static_assert(sizeof(LItemConditionsParam) != sizeof(LConditionsParam));

LIndexedDataParam::LIndexedDataParam(const ConstRCPtr<LRefCountedObject>& data, LONG index)
    : Data(data), Index(index) {}

String LIndexedDataParam::ToString() const {
  String text = String::Format(u"LIndexedDataParam: Index = %d, Data = ", Index);
  // For null data the text ends right after "Data = ".
  if (Data) text += Data->ToString();
  return text;
}

LIndexedDataWithValueParam::LIndexedDataWithValueParam(const ConstRCPtr<LRefCountedObject>& data, LONG index,
                                                       double value)
    : LIndexedDataParam(data, index), Value(value) {}

String LIndexedDataWithValueParam::ToString() const {
  // For example, index 2 and value 0.5 give "LIndexedDataParam: Index = 2, Data = ... Value =
  // 0.500000".
  return LIndexedDataParam::ToString() + String(u" Value = ") + String::Format(u"%lf", Value);
}

}  // namespace Qv

/*
 * Keeps a value as reference-counted LVariantContents: either one VariantEx value or an array of
 * slots, each slot holding contents or null. Copies and assignment share the contents. Each method
 * that changes the value builds new contents, by NewValue, NewArray or DeepCopy, and swaps the
 * holder. ContentsFrom converts a VariantBase into contents and Unfold turns them back into
 * VariantEx values, both stopping at MaxNestingDepth. Equality, ordering and text walk the
 * contents directly under the same cap, and serialization goes through a VariantBase or VariantEx
 * made for the call.
 */
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include "Device/QvFramework/Utilities/Storage/VariantContents.h"
#include "Device/QvFramework/Utilities/Storage/VariantTextLayout.h"

#include <string>

namespace Qv {
namespace {

using Slot = ConstRCPtr<LVariantContents>;

// Contents whose single value is empty read as no contents.
const LVariantContents* Present(const LVariantContents* contents) {
  // An empty single value counts as absent, so it equals and orders like no contents; a non-array
  // is expected to hold a value.
  if (contents != nullptr && !contents->IsArray() && contents->value->GetType() == IVariant::TypeEmpty) return nullptr;
  return contents;
}

RCPtr<LVariantContents> NewArray(ULONG count) {
  RCPtr<LVariantContents> contents(new LVariantContents);
  // The slots start null, which reads as empty.
  contents->elements.SetCount(count);
  return contents;
}

template <class Source>
RCPtr<LVariantContents> NewValue(const Source& source) {
  RCPtr<LVariantContents> contents(new LVariantContents);
  // For a VariantEx source this is the sharing copy; for a VariantBase the bytes are copied.
  contents->value = ConstRCPtr<LVariantEx>(new LVariantEx(source));
  return contents;
}

// A private copy of contents down to the values, whose blocks are copied too.
RCPtr<LVariantContents> DeepCopy(const LVariantContents* contents) {
  if (contents == nullptr) return nullptr;
  // The VariantBase view selects the copying constructor, so the block gets a new buffer instead
  // of being shared; null slots stay null through the recursion.
  if (!contents->IsArray()) return NewValue(static_cast<const VariantBase&>(*contents->value));
  const ULONG count = contents->elements.GetCount();
  RCPtr<LVariantContents> copy = NewArray(count);
  for (ULONG i = 0; i < count; ++i) copy->elements.GetAtUnchecked(i) = DeepCopy(contents->elements.GetAtUnchecked(i).Get());
  return copy;
}

// Contents converted from source, arrays element by element; false when source nests beyond the
// limit.
bool ContentsFrom(const VariantBase& source, Slot& out, ULONG depth) {
  // Reset first, so an empty source or a failure leaves a null slot.
  out = nullptr;
  switch (source.GetType()) {
    case IVariant::TypeEmpty:
      return true;
    case IVariant::TypeArray: {
      // Past the cap the whole conversion fails, and the callers then clear their value.
      if (depth >= VariantBase::MaxNestingDepth) return false;
      const ULONG count = source.GetArrayCount();
      RCPtr<LVariantContents> array = NewArray(count);
      // One staging element is reused for every index.
      VariantBase element;
      for (ULONG i = 0; i < count; ++i) {
        source.GetArrayElement(i, element);
        if (!ContentsFrom(element, array->elements.GetAtUnchecked(i), depth + 1)) return false;
      }
      out = array;
      return true;
    }
    default:
      // A VariantEx's buffer is shared; any other block is copied once.
      if (const auto* ex = dynamic_cast<const VariantEx*>(&source)) {
        out = NewValue(*ex);
      } else {
        out = NewValue(source);
      }
      return true;
  }
}

void SetFromElements(VariantEx& target, Array<VariantEx>& elements) {
  // Passes the contiguous elements to VariantEx's pointer-list SetArray.
  target.SetArray(elements.GetData(), elements.GetCount());
}

// out receives the contents as VariantEx values: one for a single value, one per slot for an
// array (nested arrays folded into array values). False when they nest beyond the limit.
bool Unfold(const LVariantContents* contents, Array<VariantEx>& out, ULONG depth) {
  out.SetCount(0);
  // No contents give no elements.
  if (contents == nullptr) return true;
  if (!contents->IsArray()) {
    out.SetCount(1);
    // Shares the value's buffer.
    out.GetAtUnchecked(0).CopyFrom(*contents->value);
    return true;
  }
  if (depth >= VariantBase::MaxNestingDepth) return false;
  const ULONG count = contents->elements.GetCount();
  out.SetCount(count);
  for (ULONG i = 0; i < count; ++i) {
    const LVariantContents* slot = contents->elements.GetAtUnchecked(i).Get();
    VariantEx& element = out.GetAtUnchecked(i);
    // A null slot leaves the default element, the empty value.
    if (slot == nullptr) continue;
    if (!slot->IsArray()) {
      element.CopyFrom(*slot->value);
      continue;
    }
    Array<VariantEx> nested;
    if (!Unfold(slot, nested, depth + 1)) return false;
    // A nested array becomes one array value inside this element.
    SetFromElements(element, nested);
  }
  return true;
}

bool IsEqualContents(const LVariantContents* a, const LVariantContents* b, ULONG depth) {
  // Identical pointers, both null included, are equal without a walk.
  if (a == b) return true;
  a = Present(a);
  b = Present(b);
  if (a == nullptr || b == nullptr) return a == b;
  if (a->IsArray() != b->IsArray()) return false;
  // The same value object, or VariantEx equality.
  if (!a->IsArray()) return a->value == b->value || a->value->IsEqual(static_cast<const VariantEx&>(*b->value));
  const ULONG count = a->elements.GetCount();
  // Arrays of differing counts, and any pair of arrays reached at the cap, are unequal.
  if (count != b->elements.GetCount() || depth >= VariantBase::MaxNestingDepth) return false;
  for (ULONG i = 0; i < count; ++i) {
    if (!IsEqualContents(a->elements.GetAtUnchecked(i).Get(), b->elements.GetAtUnchecked(i).Get(), depth + 1)) {
      return false;
    }
  }
  return true;
}

LONG CompareContents(const LVariantContents* a, const LVariantContents* b, ULONG depth) {
  a = Present(a);
  b = Present(b);
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    // Absent before present.
    return a == nullptr ? -1 : 1;
  }
  if (!a->IsArray() && !b->IsArray()) return a->value->Compare(static_cast<const VariantEx&>(*b->value));
  // A single value comes before an array.
  if (a->IsArray() != b->IsArray()) return a->IsArray() ? 1 : -1;
  const ULONG count = a->elements.GetCount();
  const ULONG otherCount = b->elements.GetCount();
  // The shorter array comes first whatever its elements: [9] before [1, 2].
  if (count != otherCount) return count < otherCount ? -1 : 1;
  // Deeper than the limit is not ordered.
  if (depth >= VariantBase::MaxNestingDepth) return 0;
  for (ULONG i = 0; i < count; ++i) {
    const LONG result =
        CompareContents(a->elements.GetAtUnchecked(i).Get(), b->elements.GetAtUnchecked(i).Get(), depth + 1);
    // The first element that differs decides.
    if (result != 0) return result;
  }
  return 0;
}

void AppendText(const LVariantContents* contents, std::string& out, ULONG level, ULONG depth) {
  if (contents == nullptr) {
    // Null contents, and null slots, read as "<empty>".
    out += "<empty>";
    return;
  }
  if (!contents->IsArray()) {
    const StringT<char, WCHAR> text = contents->value->GetText();
    // Appended by length, not up to a terminator.
    out.append(text.GetCString(), text.GetLength());
    return;
  }
  if (depth >= VariantBase::MaxNestingDepth) {
    out += VariantTextLayout::Elided;
    return;
  }
  VariantTextLayout::AppendArray(out, contents->elements.GetCount(), level,
                                 [contents, depth](std::string& text, ULONG index, ULONG elementLevel) {
                                   AppendText(contents->elements.GetAtUnchecked(index).Get(), text, elementLevel,
                                              depth + 1);
                                 });
}

template <class V>
LONG SetThroughValue(VariantFast& target, V value) {
  VariantEx staging;
  // The tag is the one the staging Set reported.
  const LONG tag = staging.Set(value);
  target.SetValue(staging);
  return tag;
}

}  // namespace

ReuseAllocator<LVariantEx, 2048>& GetVariantValuePool() {
  // Made on the heap and never deleted, like the empty value, so it lasts until the process ends.
  static auto* const pool = new ReuseAllocator<LVariantEx, 2048>(true);
  return *pool;
}

ReuseAllocator<LVariantContents, 2048>& GetVariantContentsPool() {
  static auto* const pool = new ReuseAllocator<LVariantContents, 2048>(true);
  return *pool;
}

VariantFast::VariantFast() = default;

VariantFast::VariantFast(const VariantFast& source)
    : IVariant(), IVariantT<VariantFast>(), m_contents(source.m_contents.Get()) {}

VariantFast& VariantFast::operator=(const VariantFast& source) {
  m_contents = source.m_contents;
  return *this;
}

// An int goes through the LONG overload.
VariantFast::VariantFast(int value) { Set(static_cast<LONG>(value)); }

VariantFast::VariantFast(const VariantFast* values, ULONG count) { SetArray(values, count); }

VariantFast::~VariantFast() { Clear(); }

const LVariantContents* VariantFast::GetContents() const { return m_contents.Get(); }

// The given contents become shared with this variant.
void VariantFast::SetContents(const LVariantContents* contents) { m_contents = ContentsHolder(contents); }

const VariantEx& VariantFast::Value() const {
  const LVariantContents* contents = m_contents.Get();
  // Arrays and no contents read as the empty value, so scalar getters on an array give its
  // results.
  if (contents == nullptr || contents->IsArray()) return VariantEx::GetEmpty();
  return *contents->value;
}

void VariantFast::Clear() { m_contents = nullptr; }

LONG VariantFast::GetType() const {
  const LVariantContents* contents = m_contents.Get();
  if (contents == nullptr) return TypeEmpty;
  if (contents->IsArray()) return TypeArray;
  const LONG tag = contents->value->GetType();
  // The holder is dropped even though the method is const: after SetValue(VariantEx()), contents
  // hold an empty value until this runs.
  if (tag == TypeEmpty) m_contents = nullptr;
  return tag;
}

// Checks only the holder, so contents holding an empty value read as not empty until GetType drops
// them.
bool VariantFast::IsEmpty() const { return !m_contents; }

bool VariantFast::IsArray() const { return m_contents && m_contents->IsArray(); }

// Each scalar getter reads Value(), and arrays read as empty.
bool VariantFast::GetBool() const { return Value().GetBool(); }
signed char VariantFast::GetInt8() const { return Value().GetInt8(); }
SHORT VariantFast::GetInt16() const { return Value().GetInt16(); }
LONG VariantFast::GetInt32() const { return Value().GetInt32(); }
LONGLONG VariantFast::GetInt64() const { return Value().GetInt64(); }
UCHAR VariantFast::GetUInt8() const { return Value().GetUInt8(); }
USHORT VariantFast::GetUInt16() const { return Value().GetUInt16(); }
ULONG VariantFast::GetUInt32() const { return Value().GetUInt32(); }
ULONGLONG VariantFast::GetUInt64() const { return Value().GetUInt64(); }
float VariantFast::GetFloat() const { return Value().GetFloat(); }
double VariantFast::GetDouble() const { return Value().GetDouble(); }
const void* VariantFast::GetData(ULONG& size) const { return Value().GetData(size); }
const char* VariantFast::GetString() const { return Value().GetString(); }

// Each overload stages the value in a VariantEx and stores it through SetValue.
LONG VariantFast::Set(const char* text) { return SetThroughValue(*this, text); }
LONG VariantFast::Set(double value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(float value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(ULONGLONG value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(ULONG value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(USHORT value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(UCHAR value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(LONGLONG value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(LONG value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(SHORT value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(signed char value) { return SetThroughValue(*this, value); }
LONG VariantFast::Set(bool value) { return SetThroughValue(*this, value); }

LONG VariantFast::Set(const VariantBase& source) {
  Slot converted;
  // Nesting past the cap clears the value and gives TypeEmpty.
  if (!ContentsFrom(source, converted, 0)) {
    Clear();
    return TypeEmpty;
  }
  m_contents = ContentsHolder(converted.Get());
  // The source's tag is returned.
  return source.GetType();
}

// ContentsFrom's dynamic_cast still finds the VariantEx behind the base view, so its buffer is
// shared.
LONG VariantFast::Set(const VariantEx& source) { return Set(static_cast<const VariantBase&>(source)); }

LONG VariantFast::Set(const IVariant& source) {
  if (const auto* fast = dynamic_cast<const VariantFast*>(&source)) {
    // Another VariantFast's contents are shared.
    m_contents = fast->m_contents;
  } else if (const auto* base = dynamic_cast<const VariantBase*>(&source)) {
    Set(*base);
  } else {
    VariantBase staging;
    // Any other IVariant is first copied into a VariantBase.
    source.CopyTo(staging);
    Set(staging);
  }
  // GetType also drops an empty single value.
  return GetType();
}

LONG VariantFast::SetData(const void* data, ULONG size) {
  VariantEx staging;
  const LONG result = staging.SetData(data, size);
  // The staging value is stored whatever SetData returned.
  SetValue(staging);
  return result;
}

const VariantEx& VariantFast::SetValue(const VariantEx& source) {
  const RCPtr<LVariantContents> contents = NewValue(source);
  m_contents = ContentsHolder(contents.Get());
  // The reference points into the contents now held and lasts only until they change.
  return *contents->value;
}

LONG VariantFast::SetArray(const IVariant* const* values, ULONG count) {
  RCPtr<LVariantContents> array = NewArray(values != nullptr ? count : 0);
  for (ULONG i = 0; i < array->elements.GetCount(); ++i) {
    // A null pointer leaves the slot null.
    if (values[i] == nullptr) continue;
    VariantFast element;
    element.Set(*values[i]);
    // The element's contents are taken as converted, so an empty source gives a null slot.
    array->elements.GetAtUnchecked(i) = Slot(element.m_contents.Get());
  }
  m_contents = ContentsHolder(array.Get());
  return TypeArray;
}

VariantFast& VariantFast::SetArray(const VariantFast* const* values, ULONG count) {
  RCPtr<LVariantContents> array = NewArray(values != nullptr ? count : 0);
  for (ULONG i = 0; i < array->elements.GetCount(); ++i) {
    // Each source's contents are shared, not copied.
    if (values[i] != nullptr) array->elements.GetAtUnchecked(i) = Slot(values[i]->m_contents.Get());
  }
  m_contents = ContentsHolder(array.Get());
  return *this;
}

VariantFast& VariantFast::SetArray(const VariantFast* values, ULONG count) {
  std::vector<const VariantFast*> list(values != nullptr ? count : 0);
  for (size_t i = 0; i < list.size(); ++i) list[i] = values + i;
  return SetArray(list.data(), static_cast<ULONG>(list.size()));
}

ULONG VariantFast::GetArrayCount() const { return IsArray() ? m_contents->elements.GetCount() : 0; }

LONG VariantFast::GetArrayElement(ULONG index, VariantFast& out) const {
  const LVariantContents* contents = m_contents.Get();
  const LVariantContents* slot = nullptr;
  if (contents != nullptr && contents->IsArray() && index < contents->elements.GetCount()) {
    slot = contents->elements.GetAtUnchecked(index).Get();
  }
  // An index out of range, a non-array, or an empty slot in range all clear out and give
  // E_INVALIDARG.
  if (slot == nullptr) {
    out.Clear();
    return E_INVALIDARG;
  }
  // out shares the slot's contents.
  out.SetContents(slot);
  return S_OK;
}

VariantFast VariantFast::GetAt(ULONG index) const {
  VariantFast element;
  // Any error leaves the element empty.
  GetArrayElement(index, element);
  return element;
}

LONG VariantFast::GetArrayElements(Array<VariantFast>& out, ULONG first, LONG count) const {
  const ULONG available = GetArrayCount();
  // A first at or past the end gives S_FALSE and no elements.
  if (first >= available) {
    out.SetCount(0);
    return S_FALSE;
  }
  ULONG taken = available - first;
  // With 5 elements and first 2, a count of -1 or 10 takes 3, and a count of 1 takes 1.
  if (count >= 0 && static_cast<ULONG>(count) < taken) taken = static_cast<ULONG>(count);
  out.SetCount(taken);
  // Empty slots come out as empty elements; their E_INVALIDARG is not passed on.
  for (ULONG i = 0; i < taken; ++i) GetArrayElement(first + i, out.GetAtUnchecked(i));
  return S_OK;
}

LONG VariantFast::SetArrayElement(ULONG index, const VariantFast& value) {
  // Taken first: value may be this variant.
  const Slot element(value.m_contents.Get());
  // Any non-array value is replaced by a new array, and its scalar is lost.
  RCPtr<LVariantContents> array = IsArray() ? DeepCopy(m_contents.Get()) : NewArray(0);
  // The slot count index + 1, taken in 64 bits so the last index cannot wrap, must fit the slot
  // array; an ignored refusal of SetCount would leave the write past the slots.
  if (ULONGLONG{index} + 1 > array->elements.GetMaxCount()) return E_INVALIDARG;
  // Setting index 3 in an array of one element gives four slots, with slots 1 and 2 null.
  if (array->elements.GetCount() < index + 1) array->elements.SetCount(index + 1);
  array->elements.GetAtUnchecked(index) = element;
  m_contents = ContentsHolder(array.Get());
  return S_OK;
}

LONG VariantFast::AppendRun(const VariantFast* const* values, ULONG count) {
  // An empty value becomes an empty array; a scalar gives E_INVALIDARG and stays as it is.
  if (IsEmpty()) MakeArray(0);
  if (!IsArray()) return E_INVALIDARG;
  RCPtr<LVariantContents> array = DeepCopy(m_contents.Get());
  LONG result = S_FALSE;
  for (ULONG i = 0; i < count; ++i) {
    // values[i] is dereferenced, so each must be non-null; the contents are shared.
    const LONG appended = array->elements.InsertItem(array->elements.GetCount(), Slot(values[i]->m_contents.Get()));
    if (appended < 0) {
      result = appended;
      // A failed insert stops the run.
      break;
    }
    result = appended - 1;
  }
  // Stored after a failure as well, so the items inserted before it stay; with a count of 0 the
  // result is S_FALSE.
  m_contents = ContentsHolder(array.Get());
  return result;
}

void VariantFast::MakeArray(ULONG count) { m_contents = ContentsHolder(NewArray(count).Get()); }

// Afterwards no contents or blocks are shared with other variants.
void VariantFast::DetachContents() { m_contents = ContentsHolder(DeepCopy(m_contents.Get()).Get()); }

// UInt64 is left out because a value above INT64_MAX would read as negative through GetInt64.
bool VariantFast::IsNegative() const { return IsScalar() && GetType() != TypeUInt64 && GetInt64() < 0; }

ULONG VariantFast::GetSerializedSize() const {
  VariantBase staging;
  // Each call builds a full VariantBase copy, as Serialize does too.
  return CopyTo(staging).GetSerializedSize();
}

LONG VariantFast::Serialize(void* buffer, ULONG capacity) const {
  VariantBase staging;
  return CopyTo(staging).Serialize(buffer, capacity);
}

LONG VariantFast::Deserialize(const void* data, ULONG size) {
  VariantBase staging;
  const LONG result = staging.Deserialize(data, size);
  Slot converted;
  // A record that parses but nests past the cap clears the value and gives E_FAIL.
  if (!ContentsFrom(staging, converted, 0)) {
    Clear();
    return E_FAIL;
  }
  m_contents = ContentsHolder(converted.Get());
  return result;
}

LONG VariantFast::SerializeToBuffer(RCPtr<LIBuffer>& target, ULONG offset) const {
  VariantEx staging;
  // Staged as a VariantEx so its buffer handling applies.
  ToVariantEx(staging);
  return staging.SerializeToBuffer(target, offset);
}

VariantBase& VariantFast::CopyTo(VariantBase& target) const {
  target.Clear();
  switch (GetType()) {
    case TypeEmpty:
    case TypeExternalData:
    case TypeExternalPointer:
      // These tags leave the target cleared.
      return target;
    case TypeArray: {
      Array<VariantEx> elements;
      // Nesting past the cap leaves the target cleared.
      if (!Unfold(m_contents.Get(), elements, 0)) return target;
      // The pointers refer to elements, which stay alive until SetArray returns.
      std::vector<const VariantBase*> list(elements.GetCount());
      for (ULONG i = 0; i < elements.GetCount(); ++i) list[i] = &elements.GetAtUnchecked(i);
      return target.SetArray(list.data(), static_cast<ULONG>(list.size()));
    }
    default:
      target.Set(static_cast<const VariantBase&>(Value()));
      return target;
  }
}

void VariantFast::ToVariantEx(VariantEx& target) const {
  target.Clear();
  switch (GetType()) {
    case TypeEmpty:
    case TypeExternalData:
    case TypeExternalPointer:
      return;
    case TypeData:
      // A block without bytes has no buffer to copy.
      if (!Value().GetBuffer()) {
        target.SetData(nullptr, 0);
      } else {
        // SetBuffer stores a copy of the buffer.
        target.SetBuffer(Value().GetBuffer());
      }
      return;
    case TypeArray: {
      Array<VariantEx> elements;
      // Nesting past the cap leaves the target cleared.
      if (Unfold(m_contents.Get(), elements, 0)) SetFromElements(target, elements);
      return;
    }
    default:
      // Shares the value's buffer.
      target.CopyFrom(Value());
      return;
  }
}

bool VariantFast::IsEqual(const VariantFast& other) const {
  return IsEqualContents(m_contents.Get(), other.m_contents.Get(), 0);
}

bool VariantFast::IsLess(const VariantFast& other) const { return Compare(other) < 0; }

LONG VariantFast::Compare(const VariantFast& other) const {
  return CompareContents(m_contents.Get(), other.m_contents.Get(), 0);
}

StringT<char, WCHAR> VariantFast::GetText() const {
  // A single value or no contents renders through VariantEx's text.
  if (!IsArray()) return Value().GetText();
  std::string text;
  AppendText(m_contents.Get(), text, 0, 0);
  return StringT<char, WCHAR>(text.c_str());
}

StringT<WCHAR, char> VariantFast::FormatText(ULONG indentLevel) const {
  std::string text;
  // Every value goes through the walk here, so no contents give "<empty>".
  AppendText(m_contents.Get(), text, indentLevel, 0);
  return StringT<WCHAR, char>(text.c_str());
}

StringT<WCHAR, char> VariantFast::ToString() const { return StringT<WCHAR, char>(GetText()); }

}  // namespace Qv

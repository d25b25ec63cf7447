// Skin identifiers: the interned name of one skin of one control class ("Framework.ComboBox" and
// "ComboBox.Transparent"), or of an application skin (empty class name). The text form is the
// identity: equal text forms give one object, so holders compare identifiers by address. UI
// thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// True when a's text form orders at or before b's, by unsigned 16-bit code units. The ordering
// predicate of the identifier registries; a and b are holders of objects with a text form.
template <class A, class B>
bool IdentifierLessOrEqual(const A& a, const B& b) {
  return !b->ToString().Less(a->ToString());
}

// The registry kind of the identifiers: the text form is both their content and their order.
template <class T>
struct TextFormRegistryKind {
  static bool IsAtOrBefore(const T& entry, const T& x) { return IdentifierLessOrEqual(&entry, &x); }
  static bool HasEqualContent(const T& a, const T& b) { return a.ToString() == b.ToString(); }
};

class LSkinIdentifier : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LSkinIdentifier, TextFormRegistryKind<LSkinIdentifier>>;

  // The class name of application skins in text forms and in the stored documents.
  static const String& GetAppClassName();

  LSkinIdentifier(const LSkinIdentifier&) = delete;
  LSkinIdentifier& operator=(const LSkinIdentifier&) = delete;

  // The registered identifier of that text form, registered now when there is none. Never null.
  // The class name "-App-" is kept as the empty one it stands for, so that an application skin's
  // identifier reads the same whichever of the two spellings made it.
  static ConstRCPtr<LSkinIdentifier> GetOrCreate(const String& className, const String& skinName);
  static Registry& GetRegistry();

  // Class name, ":" and skin name; "-App-:" and the skin name for an empty class name.
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LSkinIdentifier() override;

  // Equal text forms; false for null.
  bool Equals(const ConstRCPtr<LSkinIdentifier>& other) const;

  const String& GetClassName() const { return m_className; }
  const String& GetSkinName() const { return m_skinName; }

 private:
  LSkinIdentifier(const String& className, const String& skinName);

  String m_className;
  String m_skinName;
};

}  // namespace Qv

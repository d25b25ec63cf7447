// Skin identifiers: the interned name of one skin of one control class ("Framework.ComboBox" and
// "ComboBox.Transparent"), or of an application skin (empty class name). The fields are the
// identity: equal class and skin names give one object, so holders compare identifiers by address.
// The text form only prints and orders them: names from skin files and the designer may hold ":"
// (private skins are named "class:name"), so two identifiers may print alike. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// True when a's text form orders at or before b's, by unsigned 16-bit code units: the first key
// of the identifier registries' order; a and b are holders of objects with a text form.
template <class A, class B>
bool IdentifierLessOrEqual(const A& a, const B& b) {
  return !b->ToString().Less(a->ToString());
}

// The registry kind of the identifiers: their fields are their content; they are ordered by text
// form, and those that print alike by their fields.
template <class T>
struct IdentifierRegistryKind {
  // Each text form is made once: the registries' searches compare thousands of times while a skin
  // loads.
  static bool IsAtOrBefore(const T& entry, const T& x) {
    const auto entryText = entry.ToString();
    const auto xText = x.ToString();
    if (!(entryText == xText)) return !xText.Less(entryText);
    return entry.HasEqualFields(x) || entry.HasFieldsBefore(x);
  }
  static bool HasEqualContent(const T& a, const T& b) { return a.HasEqualFields(b); }
  // Strictly before: the order of maps keyed by identifiers.
  static bool IsBefore(const T& a, const T& b) { return !IsAtOrBefore(b, a); }
};

class LSkinIdentifier : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LSkinIdentifier, IdentifierRegistryKind<LSkinIdentifier>>;

  // The class name of application skins in text forms and in the stored documents.
  static const String& GetAppClassName();

  LSkinIdentifier(const LSkinIdentifier&) = delete;
  LSkinIdentifier& operator=(const LSkinIdentifier&) = delete;

  // The registered identifier of those names, registered now when there is none. Never null.
  // The class name "-App-" is kept as the empty one it stands for, so that an application skin's
  // identifier reads the same whichever of the two spellings made it.
  static ConstRCPtr<LSkinIdentifier> GetOrCreate(const String& className, const String& skinName);
  static Registry& GetRegistry();

  // Class name, ":" and skin name; "-App-:" and the skin name for an empty class name.
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LSkinIdentifier() override;

  // Equal class and skin names; false for null.
  bool Equals(const ConstRCPtr<LSkinIdentifier>& other) const;
  bool HasEqualFields(const LSkinIdentifier& other) const;
  // By class name, then skin name, each by code units.
  bool HasFieldsBefore(const LSkinIdentifier& other) const;

  const String& GetClassName() const { return m_className; }
  const String& GetSkinName() const { return m_skinName; }

 private:
  LSkinIdentifier(const String& className, const String& skinName);

  String m_className;
  String m_skinName;
};

}  // namespace Qv

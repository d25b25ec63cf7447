// Control identifiers: the interned name of one control inside one skin (the child "listBox" of
// the skin "ComboBox.Transparent" of "Framework.ComboBox"), or of a top-level control inside an
// application skin. The skin and the name are the identity, the text form prints, as for skin
// identifiers. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/SkinIdentifier.h"

namespace Qv {

class LControlIdentifier : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LControlIdentifier, IdentifierRegistryKind<LControlIdentifier>>;

  // The name of the identifier that stands for an application skin itself.
  static const String& GetRootName();

  LControlIdentifier(const LControlIdentifier&) = delete;
  LControlIdentifier& operator=(const LControlIdentifier&) = delete;

  // The registered identifier of the control name in the skin of those class and skin names,
  // registered now when there is none. Null, nothing registered, for an empty control name.
  static ConstRCPtr<LControlIdentifier> GetOrCreate(const String& className, const String& skinName,
                                                    const String& name);
  static Registry& GetRegistry();

  // The skin identifier's text form, ":" and the name.
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LControlIdentifier() override;

  // The same skin fields and name.
  bool HasEqualFields(const LControlIdentifier& other) const;
  // By the skin's fields, then the name by code units.
  bool HasFieldsBefore(const LControlIdentifier& other) const;

  const String& GetName() const { return m_name; }
  // The skin the control is a child of; never null.
  const ConstRCPtr<LSkinIdentifier>& GetSkin() const { return m_skin; }

 private:
  LControlIdentifier(const String& name, const ConstRCPtr<LSkinIdentifier>& skin);

  String m_name;
  ConstRCPtr<LSkinIdentifier> m_skin;
};

}  // namespace Qv

// The control factory's registry of control classes and the creation of controls from
// descriptors through the create function of their class, with the loaded application descriptor
// it creates from. The application object holds the factory; GetControlFactory reaches it. UI
// thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <map>

namespace Qv {

class LControl;
class LRootWindow;

class LControlFactory : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using CreateFunction = LControlDescriptor::CreateFunction;

  static RCPtr<LControlFactory> Create(const String& productName);

  // Adds the class under its template name; a name registered already keeps its first function.
  // 0.
  QVRESULT RegisterControlClass(const String& templateName, CreateFunction function);
  // The create function of the class; raises "Runtime Error" for a class never registered. 0.
  QVRESULT GetControlCreateFunction(const String& className, CreateFunction& function) const;

  // A control of the descriptor's class under the parent, through the class's create function,
  // which is cached in the descriptor. Null for a null descriptor; an unknown class raises the
  // error of GetControlCreateFunction.
  RCPtr<LControl> CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent);
  // The top-level control of the root window.
  RCPtr<LControl> CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                const RCPtr<LRootWindow>& rootWindow);

  // The loaded application (the process-wide holder); null before loading.
  RCPtr<LApplicationDescriptor> GetApplicationDescriptor() const;
  // Makes the descriptor the loaded application, its first skin current.
  void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor);
  LONG GetCurrentSkinIndex() const { return m_currentSkinIndex; }
  // The current skin's root descriptor of that name, the last of that name; null when none.
  RCPtr<LControlDescriptor> FindRootDescriptor(const String& name) const;

  const String& GetProductName() const { return m_productName; }

 private:
  explicit LControlFactory(const String& productName) : m_productName(productName) {}

  RCPtr<LControl> CreateWith(const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent,
                             const RCPtr<LRootWindow>& rootWindow);

  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };

  String m_productName;
  LONG m_currentSkinIndex = -1;
  std::map<String, CreateFunction, NameOrder> m_classes;
};

// The factory the application holds; null without application or factory.
RCPtr<LControlFactory> GetControlFactory();

}  // namespace Qv

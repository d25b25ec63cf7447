/*
 * Loads the panel's application descriptor from the program's resources into a control factory,
 * gives every class in the main control's tree the plain control, and draws that tree once in a
 * temporary root window to read back its pixels. LoadShippedSkin prepares the factory, and
 * DrawShippedSkin calls it and then lends that factory to the framework application for the
 * drawing. For the same span it also lends the window's renderer as the measuring renderer. It
 * puts both back afterwards, the measuring renderer first and the factory last.
 */
#include "Device/Panel/Panel/Testing/ShippedSkinProbe.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/Painting.h"

namespace Qv::Testing {
namespace {

using String = StringT<WCHAR, char>;

// Every class of the tree gets the plain control until the panel registers its own.
void RegisterPlainClasses(LControlFactory& factory, const LControlDescriptor& descriptor) {
  // Each class is registered before its children are visited, so the whole tree is covered depth
  // first.
  factory.RegisterControlClass(descriptor.GetClassName(), &LControl::Create<LControl>);
  const RCPtr<LSkinDescriptor>& skin = descriptor.GetSkin();
  // A descriptor with no skin, or a skin without sub-controls, is a leaf and ends this branch.
  if (!skin || !skin->GetSubControls()) return;
  const LSkinDescriptor::SubControls& children = *skin->GetSubControls();
  for (ULONG index = 0; index < children.GetCount(); ++index) RegisterPlainClasses(factory, *children.GetAt(index));
}

// The window title is the descriptor's LABEL string; it stays empty when the descriptor has no
// string table.
String TitleOf(const LControlDescriptor& descriptor) {
  String title;
  const ConstRCPtr<LStringTable>& table = descriptor.GetStringTable();
  if (table) table->GetString(u"LABEL", &title);
  return title;
}

}  // namespace

RCPtr<LControlDescriptor> LoadShippedSkin(LControlFactory& factory) {
  // A failed load returns null before anything is registered or looked up.
  if (FAILED(factory.LoadApplication(u"::", GetUserDefaultLangID()))) return nullptr;
  const RCPtr<LControlDescriptor> main = factory.FindRootDescriptor(u"mainControl");
  if (main) RegisterPlainClasses(factory, *main);
  return main;
}

bool DrawShippedSkin(std::vector<uint32_t>& shown) {
  LFrameworkApp* application = GetFrameworkApp();
  // Without a framework application there is no factory or renderer to swap, so nothing is drawn.
  if (application == nullptr) return false;
  const RCPtr<LControlFactory> factory = LControlFactory::Create(u"Panel");
  const RCPtr<LControlDescriptor> main = LoadShippedSkin(*factory);
  if (!main) return false;

  // Kept so that the application's own factory is restored on every path after this point, even
  // when no window could be made.
  const RCPtr<LRefCountedObject> previousFactory = application->GetControlFactory();
  application->SetControlFactory(factory);
  const RCPtr<LRootWindow> window =
      LRootWindow::Create({0, 0, ShippedSkinWidth, ShippedSkinHeight}, TitleOf(*main));
  bool read = false;
  if (window) {
    // Label texts are measured by the window's renderer, as the application's main window does.
    const RCPtr<LMeasurementRenderer> previousMeasuring = application->GetMeasurementRenderer();
    // Set before the root control is created, so label sizes come from the renderer that will draw
    // them.
    application->SetMeasurementRenderer(RCPtr<LMeasurementRenderer>(window->GetRenderer().Get()));
    window->SetRootControl(factory->CreateControl(main, window));
    // The first-pass idle step runs before painting, so what is painted is the laid-out tree.
    window->OnIdle(true);
    // Painting happens now and not on a later message, so the pixels read next are the drawn skin.
    UpdateWindow(window->GetWindow());
    read = ReadShownPixels(window->GetWindow(), shown);
    // The tree is released while the panel's factory and the window's measuring renderer are still
    // in place, and only then are they restored.
    window->SetRootControl(nullptr);
    application->SetMeasurementRenderer(previousMeasuring);
  }
  application->SetControlFactory(previousFactory);
  return read;
}

}  // namespace Qv::Testing

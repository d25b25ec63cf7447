// Small skin documents built in code for the JSON storage tests: a layout, a subcontrol, a control
// skin, and a fixture that writes documents into a temporary store root and reads them back.
#pragma once

#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"

#include <gtest/gtest.h>

#include <string>

namespace QvTests {

using Json = Qv::JsonSkinFormat::Json;

inline Json Placement() {
  const Json limit = {{"relOffset", 0}, {"absOffset", 0}, {"reference", "self"}};
  return {{"position", {{"anchor", 0}, {"docked", false}, {"relOffset", 0}, {"absOffset", 0}, {"reference", "client"}}},
          {"size", {{"relOffset", 0}, {"absOffset", 16.0}, {"reference", "self"}}},
          {"minSize", limit},
          {"maxSize", limit}};
}

inline Json Layout(int layoutOrder = 0) {
  return {{"clip", true},
          {"zOrder", 0},
          {"tabStop", 0},
          {"visible", true},
          {"lOrder", layoutOrder},
          {"xPlacement", Placement()},
          {"yPlacement", Placement()}};
}

// A subcontrol record; extra keys are merged in (and replace).
inline Json SubControl(const std::string& name, const std::string& className, const std::string& skin,
                       const Json& extra = Json::object()) {
  Json record = {{"name", name}, {"class", className}, {"skin", skin}, {"layout", Layout()}};
  record.update(extra);
  return record;
}

inline Json ControlSkin(const std::string& className, const std::string& skin,
                        const Json& subControls = Json::array()) {
  return {{"class", className}, {"skin", skin}, {"lookList", Json::array()}, {"subControls", subControls}};
}

// An inline application skin holding the roots.
inline Json AppSkin(const std::string& name, const Json& roots) { return {{"name", name}, {"subControls", roots}}; }

// Writes documents below the store root C:\Store and reads them with the reader or the back end.
class JsonStoreTest : public SkinTreeTest {
 protected:
  static constexpr const char16_t* Root = u"C:\\Store";

  void Write(std::u16string_view path, const Json& document) const { WriteHostFile(path, document.dump()); }

  // Application.dsc at the root, loaded by the back end into descriptor_.
  QVRESULT Load(const Json& document) {
    Write(std::u16string(Root) + u"\\Application.dsc", document);
    backend_.SetRootFolder(Root);
    return backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc");
  }

  // What reading the document's application raises: its message, "" when it loads.
  std::string Raised(const Json& document) const {
    Qv::ControlSkinCache cache;
    Qv::JsonSkinReader reader(Root, document, cache);
    try {
      reader.ReadApplication();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  Qv::LAppSkin& Skin(ULONG index) const { return *descriptor_->GetSkins().GetAt(index); }
  Qv::LControlDescriptor& RootControl(ULONG skin, ULONG index) const { return *Skin(skin).GetRoots().GetAt(index); }

  Qv::JsonSkinStorageBackend backend_;
  Qv::RCPtr<Qv::LApplicationDescriptor> descriptor_;
};

}  // namespace QvTests

// What a list row asks of the in-place editor it carries (its child "editable"). The editors (the
// text box, the numeric up-down) live in a layer above the lists, so the row reaches them through
// this interface, which they implement.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class IListItemEditor {
 public:
  virtual ~IListItemEditor() = default;

  // The notification by which the editor makes its value final; the row commits on it.
  virtual const WCHAR* GetEditCommitNotification() const = 0;
  // The text a commit reports.
  virtual StringT<WCHAR, char> GetEditText() const = 0;
  // Shows the item's text; the row keeps its commit handler suspended meanwhile. 0.
  virtual QVRESULT SetEditText(const StringT<WCHAR, char>& text) = 0;
  // The items to choose from of a cell that offers a choice (LChoiceItem), given before its text:
  // 0 when the editor took them, E_FAIL for an editor that offers no choices.
  virtual QVRESULT SetEditChoices(const ConstRCPtr<LRCPtrArray<LTaggableObject, 1, 0>>& /*choices*/) {
    return E_FAIL;
  }
  // The list's "LIST_ITEM_" parameters with the prefix removed: 0 when the editor took them, 1
  // when it has none of its own.
  virtual QVRESULT ApplyListItemParams(const LCreateParamTable& /*params*/) { return 1; }
  // Refuses (or allows again) the user's edits: 0; E_FAIL for an editor that cannot refuse them.
  virtual QVRESULT SetEditReadOnly(bool /*readOnly*/) { return E_FAIL; }
};

}  // namespace Qv

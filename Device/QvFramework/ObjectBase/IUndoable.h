// Marks framework objects as undoable; the operation itself is LRefCountedObject::Undo.
#pragma once

namespace Qv {

class IUndoable {
 protected:
  ~IUndoable() = default;
};

}  // namespace Qv

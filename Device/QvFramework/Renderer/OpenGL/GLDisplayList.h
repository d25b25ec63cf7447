// A range of consecutive GL display lists, compiled once and called many times: the geometry the
// OpenGL renderer caches between frames. The GL calls need the renderer's context current.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/Base/Types.h"
#include "Platform/Wgl/Wgl.h"

namespace Qv {

class LGLDisplayList : public virtual LRefCountedObject {
 public:
  // out becomes a new range of count lists with no names allotted yet, or null for a count of 0
  // or when no memory is left.
  static void Create(ConstRCPtr<LGLDisplayList>& out, LONG count);
  // Deletes the lists in the rendering context that made them, at once when it is current, else
  // when it next is (GLDeferredDeletion.h).
  ~LGLDisplayList() override;

  // Starts compiling list `index` of the range, allotting the names on first use. E_FAIL when the
  // GL gives no names (the next call asks again) or no longer knows them.
  QVRESULT BeginCompile(LONG index) const;
  // E_FAIL when no names are allotted or the GL no longer knows them.
  QVRESULT EndCompile() const;
  // Calls lists start to start + n - 1: E_FAIL without names, E_INVALIDARG when the range is too
  // short (nothing called), E_FAIL at the first list the GL does not know (those before it ran).
  QVRESULT Call(LONG start, LONG n) const;

  // -1 while no names are allotted.
  LONG GetFirst() const { return m_first; }
  LONG GetCount() const { return m_count; }

 private:
  explicit LGLDisplayList(LONG count) : m_count(count) {}

  // Allotted by the first compile: compiling changes the GL's lists, not what the object stands
  // for, so cached lists held read-only can still be compiled.
  mutable LONG m_first = -1;
  // The rendering context current when the names were allotted.
  mutable HGLRC m_context = nullptr;
  LONG m_count;
};

}  // namespace Qv

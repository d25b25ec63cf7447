/*
 * Wraps a run of GL display lists whose names the first BeginCompile allots, in the context then
 * current, and which are released through GLDeferredDeletion to that same context. Call and
 * EndCompile first check that names exist and the GL still knows them.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLDisplayList.h"

#include "Device/QvFramework/Renderer/OpenGL/GLDeferredDeletion.h"
#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"
#include "Platform/Base/Status.h"

#include <GL/gl.h>

#include <new>

namespace Qv {

void LGLDisplayList::Create(ConstRCPtr<LGLDisplayList>& out, LONG count) {
  out = count == 0 ? nullptr : new (std::nothrow) LGLDisplayList(count);
}

LGLDisplayList::~LGLDisplayList() {
  if (m_first != -1) GLDeferredDeletion::DeleteLists(m_context, static_cast<GLuint>(m_first), m_count);
  m_first = -1;
}

QVRESULT LGLDisplayList::BeginCompile(LONG index) const {
  if (m_first == -1) {
    m_first = static_cast<LONG>(glGenLists(m_count));
    // Recorded so the destructor deletes the lists in this context, not in whichever one is
    // current then.
    m_context = wglGetCurrentContext();
  }
  if (m_first == 0) {
    m_first = -1;
    return E_FAIL;
  }
  if (m_first == -1 || !glIsList(static_cast<GLuint>(m_first))) return E_FAIL;
  glNewList(static_cast<GLuint>(m_first + index), GL_COMPILE);
  ReadAwayGLErrors();
  return S_OK;
}

QVRESULT LGLDisplayList::EndCompile() const {
  if (m_first == -1 || !glIsList(static_cast<GLuint>(m_first))) return E_FAIL;
  glEndList();
  ReadAwayGLErrors();
  return S_OK;
}

QVRESULT LGLDisplayList::Call(LONG start, LONG n) const {
  if (m_first == -1) return E_FAIL;
  // Summed in 64 bits so a large n cannot wrap: a count of 5 allows start 2 with n 3.
  if (static_cast<LONGLONG>(m_count) < static_cast<LONGLONG>(start) + n) return E_INVALIDARG;
  for (LONG i = start; i < start + n; ++i) {
    if (!glIsList(static_cast<GLuint>(m_first + i))) return E_FAIL;
    glCallList(static_cast<GLuint>(m_first + i));
    ReadAwayGLErrors();
  }
  return S_OK;
}

}  // namespace Qv

// GL object names belong to the rendering context that made them, and every context numbers its
// own objects from 1: deleting a name in whatever context is current would delete another
// window's texture of the same number, and with no context current the object would leak. An
// object released away from its own context waits until the renderer next makes that context
// current. UI thread only.
#pragma once

#include "Platform/Wgl/Wgl.h"

#include <GL/gl.h>

#include <cstddef>

namespace Qv::GLDeferredDeletion {

// Deletes the texture at once when its context is current, else at that context's RunPending. A
// name made with no context current (owner null) names nothing.
void DeleteTexture(HGLRC owner, GLuint name);
// The same for `count` display lists from `first`.
void DeleteLists(HGLRC owner, GLuint first, GLsizei count);
// Deletes what waits for the current context.
void RunPending();
// Drops what waits for a context that is being deleted: its objects go with it.
void Forget(HGLRC context);
// How many deletions wait for the context.
size_t GetPendingCount(HGLRC context);

}  // namespace Qv::GLDeferredDeletion

/*
 * Keeps, in one process-wide list, the GL textures and display-list ranges released while their
 * own context is not current. DeleteTexture and DeleteLists hand each object to DeleteOrWait,
 * which drops an ownerless one, deletes it when its owner is current and queues it otherwise.
 * RunPending deletes what waits for the current context, and Forget drops what waits for a context
 * being destroyed.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLDeferredDeletion.h"

#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"

#include <algorithm>
#include <vector>

namespace Qv::GLDeferredDeletion {

namespace {

// A texture when count is 0, else count display lists from first.
struct Pending {
  HGLRC owner;
  GLuint first;
  GLsizei count;  // 0 for a texture
};

std::vector<Pending>& Waiting() {
  static std::vector<Pending> waiting;
  return waiting;
}

void Delete(const Pending& object) {
  if (object.count == 0) {
    glDeleteTextures(1, &object.first);
  } else {
    glDeleteLists(object.first, object.count);
  }
  ReadAwayGLErrors();
}

void DeleteOrWait(const Pending& object) {
  // An ownerless name names nothing, so it is neither deleted nor queued.
  if (object.owner == nullptr) return;
  if (object.owner == wglGetCurrentContext()) {
    Delete(object);
    return;
  }
  Waiting().push_back(object);
}

}  // namespace

void DeleteTexture(HGLRC owner, GLuint name) { DeleteOrWait({owner, name, 0}); }

void DeleteLists(HGLRC owner, GLuint first, GLsizei count) {
  if (count > 0) DeleteOrWait({owner, first, count});
}

void RunPending() {
  const HGLRC current = wglGetCurrentContext();
  if (current == nullptr) return;
  std::vector<Pending>& waiting = Waiting();
  const auto mine = std::stable_partition(waiting.begin(), waiting.end(),
                                          [current](const Pending& object) { return object.owner != current; });
  // Copied out and erased before deleting; entries of other contexts keep their order.
  const std::vector<Pending> due(mine, waiting.end());
  waiting.erase(mine, waiting.end());
  for (const Pending& object : due) Delete(object);
}

void Forget(HGLRC context) {
  std::vector<Pending>& waiting = Waiting();
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                               [context](const Pending& object) { return object.owner == context; }),
                waiting.end());
}

size_t GetPendingCount(HGLRC context) {
  const std::vector<Pending>& waiting = Waiting();
  return static_cast<size_t>(std::count_if(waiting.begin(), waiting.end(),
                                           [context](const Pending& object) { return object.owner == context; }));
}

}  // namespace Qv::GLDeferredDeletion

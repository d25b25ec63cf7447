/*
 * Clears at most 32 pending GL error flags and reports none of them.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"

#include <GL/gl.h>

namespace Qv {

void ReadAwayGLErrors() {
  constexpr int MostErrorFlags = 32;
  for (int i = 0; i < MostErrorFlags && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace Qv

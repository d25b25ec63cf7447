// Mesa's OpenGL, GLU, EGL and GLX, opened when the first rendering context is made rather than
// when the program starts: loading and binding them cost every start about 3 ms, also that of a
// program drawing with GDI+ only. The stand-in defines every entry point the code calls
// (GlEntryPoints.h) and forwards it to the library's; none may be called before a load succeeded,
// which wglCreateContext and the X11 swap see to. Internal to Platform/Wgl and its tests.
#pragma once

#include <string>

namespace Platform::Wgl::Detail {

// The file names of the four libraries, in the dynamic loader's sense.
struct GlLibraryNames {
  std::string gl;
  std::string glu;
  std::string egl;
  std::string glx;
};

// The libraries wglCreateContext loads: the system's ("libOpenGL.so.0", "libGLU.so.1",
// "libEGL.so.1", "libGLX.so.0") unless replaced, for tests of a system without them.
GlLibraryNames GetGlLibraryNames();
void SetGlLibraryNames(const GlLibraryNames& names);

// Opens the libraries and finds every entry point in them. The first success gives the entry
// points for the rest of the process, and a later call with the same names succeeds at once; a
// call with other names only tells whether they would do. False when a library or an entry point
// is missing, with the library's name and the loader's reason in `error`; nothing is kept then.
// Any thread.
bool LoadGlLibraries(const GlLibraryNames& names, std::string& error);

}  // namespace Platform::Wgl::Detail

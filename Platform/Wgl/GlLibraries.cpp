/*
 * Opens the four GL-related shared libraries on demand with dlopen and resolves every entry point
 * listed by KESTREL_GL_ENTRY_POINTS into one process-wide table, then defines same-named functions
 * that forward each call through that table. One lazily built Loaded object holds the lock, the
 * configurable names, and, after the first successful load, the resolved pointers and the names
 * they came from. A forwarder may run only after LoadGlLibraries has succeeded, since until then
 * every pointer in the table is null. Later loads with the same names return at once; loads with
 * other names open and probe, then close, leaving the table as it was.
 */
#include "Platform/Wgl/GlLibraries.h"

#define GL_GLEXT_PROTOTYPES
#include "Platform/Wgl/GlEntryPoints.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <mutex>

namespace Platform::Wgl::Detail {
namespace {

// The enumerators index both `handles` and `files` in Open, so their order must match the order of
// the names there.
enum Library { Gl, Glu, Egl, Glx, LibraryCount };

struct EntryPoints {
// Each listed entry becomes a null function pointer with that function's own signature.
#define KESTREL_GL_POINTER(library, result, name, parameters, arguments) result(*name) parameters = nullptr;
  KESTREL_GL_ENTRY_POINTS(KESTREL_GL_POINTER)
#undef KESTREL_GL_POINTER
};

struct Loaded {
  std::mutex lock;
  GlLibraryNames names{"libOpenGL.so.0", "libGLU.so.1", "libEGL.so.1", "libGLX.so.0"};
  // Set once, before `done`; read without the lock only by calls made after a load succeeded.
  bool done = false;
  GlLibraryNames doneNames;
  EntryPoints entries;
};

Loaded& State() {
  // A function-local static is built on first use and is safe to initialise from several threads.
  static Loaded loaded;
  return loaded;
}

bool SameNames(const GlLibraryNames& a, const GlLibraryNames& b) {
  return a.gl == b.gl && a.glu == b.glu && a.egl == b.egl && a.glx == b.glx;
}

// Open can fail partway, leaving the later slots of the zero-initialised array null, so those
// slots are skipped.
void CloseAll(void* (&handles)[LibraryCount]) {
  for (void* handle : handles) {
    if (handle != nullptr) dlclose(handle);
  }
}

// The handles stay open on success: the entry points live in them.
bool Open(const GlLibraryNames& names, EntryPoints& entries, void* (&handles)[LibraryCount], std::string& error) {
  const std::string* const files[LibraryCount] = {&names.gl, &names.glu, &names.egl, &names.glx};
  for (int library = 0; library < LibraryCount; ++library) {
    // RTLD_NOW fails here on unresolved dependencies rather than at a later call; RTLD_LOCAL keeps
    // the symbols out of the global namespace, so they are found only through dlsym on this
    // handle.
    handles[library] = dlopen(files[library]->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handles[library] == nullptr) {
      const char* reason = dlerror();
      error = *files[library] + ": " + (reason != nullptr ? reason : "cannot be opened");
      return false;
    }
  }
// The error names the file and the symbol, for example "libEGL.so.1: no eglGetDisplay".
#define KESTREL_GL_FIND(library, result, name, parameters, arguments)                          \
  entries.name = reinterpret_cast<result(*) parameters>(dlsym(handles[library], #name));      \
  if (entries.name == nullptr) {                                                               \
    error = *files[library] + ": no " #name;                                                   \
    return false;                                                                              \
  }
  KESTREL_GL_ENTRY_POINTS(KESTREL_GL_FIND)
#undef KESTREL_GL_FIND
  return true;
}

const EntryPoints& Entries() { return State().entries; }

}  // namespace

GlLibraryNames GetGlLibraryNames() {
  Loaded& state = State();
  std::lock_guard guard(state.lock);
  return state.names;
}

void SetGlLibraryNames(const GlLibraryNames& names) {
  Loaded& state = State();
  std::lock_guard guard(state.lock);
  state.names = names;
}

bool LoadGlLibraries(const GlLibraryNames& names, std::string& error) {
  Loaded& state = State();
  std::lock_guard guard(state.lock);
  if (state.done && SameNames(names, state.doneNames)) return true;
  // Resolving into a local table means a failure halfway through leaves the kept entries
  // untouched.
  EntryPoints entries;
  void* handles[LibraryCount] = {};
  if (!Open(names, entries, handles, error)) {
    CloseAll(handles);
    return false;
  }
  // Another set of names was already kept: this load only proves these names would work, then
  // releases them.
  if (state.done) {
    CloseAll(handles);
    return true;
  }
  state.entries = entries;
  state.doneNames = names;
  state.done = true;
  return true;
}

}  // namespace Platform::Wgl::Detail

// The forwarders, with the libraries' own prototypes (and their C linkage).
#define KESTREL_GL_FORWARD(library, result, name, parameters, arguments) \
  result name parameters { return Platform::Wgl::Detail::Entries().name arguments; }
KESTREL_GL_ENTRY_POINTS(KESTREL_GL_FORWARD)
#undef KESTREL_GL_FORWARD

// The namespace of named kernel objects. Inside the process one name names one object, of
// whatever kind, while any handle refers to it; creating the name again opens that object.
//
// Names can also be made visible to the other processes of the same user (used for mutexes, so
// that a program can tell that another instance of it runs): each such name holds a shared lock
// on a lock file in the objects folder while its object lives, and a creator that finds the file
// locked by someone else learns that the name already exists. Only existence crosses processes;
// ownership and waits stay inside each process. The folder is $KESTREL_STATE_DIR/objects, else
// $XDG_RUNTIME_DIR/kestrel-objects, else /tmp/kestrel-objects-<uid>; a default folder that is not
// a private directory of this user is not used, and then names stay inside the process.
#pragma once

#include "Platform/Win32/Objects/Handles.h"

#include <functional>
#include <memory>
#include <string>

namespace Platform::Win32 {

enum class ObjectKind { Event, Mutex };

// Holds a name visible to other processes; releasing it lets the name go.
class ProcessSharedName {
 public:
  // Claims the name; existedElsewhere tells whether another process holds it too. Null when the
  // objects folder cannot be used.
  static std::unique_ptr<ProcessSharedName> Claim(const std::u16string& name, bool& existedElsewhere);

  ProcessSharedName(const ProcessSharedName&) = delete;
  ProcessSharedName& operator=(const ProcessSharedName&) = delete;
  ~ProcessSharedName();

 private:
  explicit ProcessSharedName(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
};

struct NamedObject {
  std::shared_ptr<KernelObject> object;  // null: the name belongs to an object of another kind
  bool existed = false;
};

// Opens the live object of this name, or makes one with `make` (called under the namespace's lock,
// so two threads creating one name get one object).
NamedObject OpenOrCreateNamed(const std::u16string& name, ObjectKind kind,
                              const std::function<std::shared_ptr<KernelObject>()>& make);

}  // namespace Platform::Win32

/*
 * Keeps two registries of object names. Inside the process a map from the UTF-16 name to its kind
 * and a weak reference lets a name live only as long as its object. Across processes of one user,
 * a name is a lock file in a private folder: Claim takes a global guard lock, tries an exclusive
 * lock on the name's file to learn whether anyone else holds it, then keeps a shared lock for the
 * life of the ProcessSharedName. The folder is chosen once, on first use.
 */
#include "Platform/Win32/Objects/ObjectNames.h"

#include "Platform/Base/Utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Platform::Win32 {
namespace {

struct Entry {
  ObjectKind kind;
  // Weak, so that the namespace never keeps an object alive; an expired entry is overwritten by
  // the next creation of the name.
  std::weak_ptr<KernelObject> object;
};

struct Namespace {
  std::mutex lock;
  std::map<std::u16string, Entry> entries;
};

Namespace& Names() {
  static Namespace names;
  return names;
}

bool IsPrivateDirectory(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return false;
  // lstat does not follow links, so a planted symbolic link is not a directory; 077 requires no
  // rights for group or others.
  return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

std::string ChooseFolder() {
  if (const char* state = std::getenv("KESTREL_STATE_DIR"); state != nullptr && *state != '\0') {
    const std::string folder = std::string(state) + "/objects";
    // The results of mkdir are not checked: an existing folder fails with EEXIST and the stat
    // below decides. This explicit folder gets no ownership test.
    mkdir(state, 0700);
    mkdir(folder.c_str(), 0700);
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? folder : std::string();
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && *runtime != '\0'
                                 ? std::string(runtime) + "/kestrel-objects"
                                 : "/tmp/kestrel-objects-" + std::to_string(getuid());
  // 0700 only applies when this call creates the folder; an existing one is judged by
  // IsPrivateDirectory.
  mkdir(folder.c_str(), 0700);
  // In a shared folder such as /tmp someone else could have planted the directory or a link.
  return IsPrivateDirectory(folder) ? folder : std::string();
}

const std::string& ObjectsFolder() {
  // Chosen once; an empty string means no usable folder, and then every Claim answers null.
  static const std::string folder = ChooseFolder();
  return folder;
}

// The name spelled in hexadecimal UTF-8, so that no name can reach outside the folder; long names
// are hashed to stay within the file-name limit.
std::string FileNameFor(const std::u16string& name) {
  // For example, the name "ab" is the UTF-8 bytes 0x61 0x62 and becomes "n6162.lock"; 100 bytes
  // spell 200 digits, keeping the file name short of the usual 255-byte limit.
  constexpr char Digits[] = "0123456789abcdef";
  constexpr size_t LongestSpelled = 100;
  const std::string bytes = ToUtf8(name);
  std::string file;
  if (bytes.size() <= LongestSpelled) {
    file = "n";
    for (unsigned char byte : bytes) {
      file += Digits[byte >> 4];
      file += Digits[byte & 15];
    }
  } else {
    uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3;
    file = "h";
    // Shifts 60, 56 and so on down to 0 give the hash's 16 hex digits, most significant first; a
    // 300-byte name becomes "h" plus those digits plus "-300.lock".
    for (int shift = 60; shift >= 0; shift -= 4) file += Digits[(hash >> shift) & 15];
    file += "-" + std::to_string(bytes.size());
  }
  return file + ".lock";
}

// O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the shared lock.
int OpenLockFile(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

}  // namespace

std::unique_ptr<ProcessSharedName> ProcessSharedName::Claim(const std::u16string& name, bool& existedElsewhere) {
  existedElsewhere = false;
  const std::string& folder = ObjectsFolder();
  if (folder.empty()) return nullptr;
  // Serialises claims of all processes, so the test for an exclusive lock and the change to a
  // shared one are one step.
  const int guard = OpenLockFile(folder + "/guard");
  if (guard < 0) return nullptr;
  // Blocks while another process is inside its claim; closing the guard descriptor below releases
  // it.
  flock(guard, LOCK_EX);
  const int descriptor = OpenLockFile(folder + "/" + FileNameFor(name));
  if (descriptor >= 0) {
    // An exclusive lock fails with EWOULDBLOCK only when another open description of the file
    // holds a lock, that is, another holder of the name.
    existedElsewhere = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Turns a won exclusive lock into a shared one, or joins the other holders; both happen under
    // the guard, so no other claimer sees the brief exclusive lock.
    flock(descriptor, LOCK_SH);
  }
  close(guard);
  if (descriptor < 0) return nullptr;
  return std::unique_ptr<ProcessSharedName>(new ProcessSharedName(descriptor));
}

// Closing the descriptor drops the shared lock; the file itself stays, so existence is judged by
// the lock, not the file.
ProcessSharedName::~ProcessSharedName() { close(descriptor_); }

NamedObject OpenOrCreateNamed(const std::u16string& name, ObjectKind kind,
                              const std::function<std::shared_ptr<KernelObject>()>& make) {
  Namespace& names = Names();
  std::lock_guard guard(names.lock);
  auto found = names.entries.find(name);
  if (found != names.entries.end()) {
    // An entry whose object has died is treated as absent; a live one of another kind answers an
    // empty NamedObject.
    if (std::shared_ptr<KernelObject> live = found->second.object.lock()) {
      if (found->second.kind != kind) return {};
      return {std::move(live), true};
    }
  }
  // A null result from `make` is stored like any other and leaves an expired entry.
  std::shared_ptr<KernelObject> created = make();
  names.entries[name] = Entry{kind, created};
  return {std::move(created), false};
}

}  // namespace Platform::Win32

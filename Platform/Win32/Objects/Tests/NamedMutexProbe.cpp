// Creates the named mutex given as the argument, with initial ownership as a second program
// instance would, and exits with the last error that creation left (0 or ERROR_ALREADY_EXISTS).
#include "Platform/Win32/Objects/Synchronization.h"

int main(int argc, char** argv) {
  if (argc != 2) return 255;
  HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[1]);
  if (mutex == nullptr) return 254;
  const DWORD error = GetLastError();
  CloseHandle(mutex);
  return static_cast<int>(error);
}

// The C run time's thread start, _beginthreadex, over CreateThread (Threads.h): the routine's
// unsigned result is the thread's exit code and the handle it answers is a thread handle for the
// waits and CloseHandle. Left out: _beginthread, _endthread and _endthreadex (a routine ends by
// returning).
#pragma once

#include "Platform/Base/Types.h"

#include <cstdint>

using _beginthreadex_proc_type = unsigned (*)(void* argument);

// The new thread's handle as an integer, or 0 with errno EINVAL for a null routine or a flag other
// than CREATE_SUSPENDED, EAGAIN when the system has no thread to give. `threadId`, when given,
// receives the thread's id. The security attributes and the stack size are not used.
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argument,
                         unsigned initFlag, unsigned* threadId);

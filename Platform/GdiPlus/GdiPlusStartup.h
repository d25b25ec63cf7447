// Starting and ending GDI+ for a program: GdiplusStartup hands out a token that GdiplusShutdown
// takes back. The stand-in needs no start to draw, so it only checks the request and counts the
// starts; with the background thread suppressed, the notification hooks it gives do nothing.
// Left out: the debug event callback (never called) and codecs.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"

namespace Gdiplus {

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = void (*)(DebugEventLevel level, CHAR* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
};

// Ok with a new token; InvalidParameter for a null token or input, or a suppressed background
// thread without an output; UnsupportedGdiplusVersion for a version other than 1.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Ends the start the token names; a token never handed out, or handed back already, changes nothing.
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus

namespace Platform::GdiPlus {

// The starts not yet ended.
int StartedCount();

}  // namespace Platform::GdiPlus

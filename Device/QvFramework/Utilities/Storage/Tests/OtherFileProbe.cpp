/*
 * Exposes a StartupProbe constructed during this file's static initialisation, and CursorArrow's
 * address as seen from here.
 */
#include "Device/QvFramework/Utilities/Storage/Tests/StartupProbe.h"

namespace QvTests {
namespace {

const StartupProbe probe;

}  // namespace

const StartupProbe& OtherFileProbe() { return probe; }

const Qv::StringT<WCHAR, char>* OtherFileCursorArrow() { return &Qv::CursorArrow; }

}  // namespace QvTests

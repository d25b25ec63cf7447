// The names of the application's cursors. The application framework's cursor lookup maps each to a
// system cursor; controls and views ask for a cursor by one of these names.
//
// Inline variables: each exists once and is constructed before the globals of any source file that
// includes this header.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

inline const StringT<WCHAR, char> CursorAppStarting{u"UI_CURSOR_APP_STARTING"};
inline const StringT<WCHAR, char> CursorArrow{u"UI_CURSOR_ARROW"};
inline const StringT<WCHAR, char> CursorCross{u"UI_CURSOR_CROSS"};
inline const StringT<WCHAR, char> CursorDropCopy{u"UI_CURSOR_DROP_COPY"};
inline const StringT<WCHAR, char> CursorDropMove{u"UI_CURSOR_DROP_MOVE"};
inline const StringT<WCHAR, char> CursorHand{u"UI_CURSOR_HAND"};
inline const StringT<WCHAR, char> CursorHelp{u"UI_CURSOR_HELP"};
inline const StringT<WCHAR, char> CursorIBeam{u"UI_CURSOR_IBEAM"};
inline const StringT<WCHAR, char> CursorMag{u"UI_CURSOR_MAG"};
inline const StringT<WCHAR, char> CursorMagMinus{u"UI_CURSOR_MAG_MINUS"};
inline const StringT<WCHAR, char> CursorMagPlus{u"UI_CURSOR_MAG_PLUS"};
inline const StringT<WCHAR, char> CursorNoDrop{u"UI_CURSOR_NO_DROP"};
inline const StringT<WCHAR, char> CursorRotate{u"UI_CURSOR_ROTATE"};
inline const StringT<WCHAR, char> CursorSizeAll{u"UI_CURSOR_SIZE_ALL"};
inline const StringT<WCHAR, char> CursorSizeNesw{u"UI_CURSOR_SIZE_NESW"};
inline const StringT<WCHAR, char> CursorSizeNs{u"UI_CURSOR_SIZE_NS"};
inline const StringT<WCHAR, char> CursorSizeNwse{u"UI_CURSOR_SIZE_NWSE"};
inline const StringT<WCHAR, char> CursorSizeWe{u"UI_CURSOR_SIZE_WE"};
inline const StringT<WCHAR, char> CursorSplitH{u"UI_CURSOR_SPLIT_H"};
inline const StringT<WCHAR, char> CursorSplitV{u"UI_CURSOR_SPLIT_V"};
inline const StringT<WCHAR, char> CursorUpArrow{u"UI_CURSOR_UP_ARROW"};
inline const StringT<WCHAR, char> CursorWait{u"UI_CURSOR_WAIT"};

}  // namespace Qv

/*
 * Builds the text shown for a numbered failure. It takes the template from the application's
 * string table, or the built-in template when there is no application or table. WithCode then
 * expands "%d" and "%%" itself, so any other "%" in skin-supplied text is copied unchanged and
 * never read as a directive.
 */
#include "Device/QvFramework/Application/FormatExceptionMessage.h"

#include <string>

#include "Device/QvFramework/Application/FrameworkApp.h"

namespace Qv {

namespace {

using String = StringT<WCHAR, char>;

const WCHAR BuiltInText[] =
    u"The application encountered problems during startup and will now close.  (Error code = %d)";

String WithCode(const String& text, LONG errorCode) {
  const std::u16string code = String(static_cast<int>(errorCode), -1).GetCString();
  std::u16string result;
  for (const WCHAR* at = text.GetCString(); *at != u'\0'; ++at) {
    // A lone "%" at the very end sees the terminator in at[1] and is copied as it stands.
    if (at[0] == u'%' && at[1] == u'd') {
      result += code;
      // Example: code 42 in "(Error code = %d)" gives "(Error code = 42)". Skipping the "d" keeps
      // it out of the output.
      ++at;
    } else if (at[0] == u'%' && at[1] == u'%') {
      result += u'%';
      ++at;
    } else {
      result += *at;
    }
  }
  return String(result.c_str());
}

}  // namespace

String FormatExceptionMessage(LONG errorCode) {
  const LFrameworkApp* const application = GetFrameworkApp();
  if (application == nullptr || !application->GetStringTable()) return WithCode(BuiltInText, errorCode);
  String text;
  // A table without the entry yields an empty text, not the built-in one.
  if (!application->GetStringTable()->GetString(u"EXCEPTION_ID", &text)) return String();
  return WithCode(text, errorCode);
}

}  // namespace Qv

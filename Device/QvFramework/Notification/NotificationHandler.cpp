/*
 * Reports to the narrow debug output a suspended handler that could not be registered again,
 * either by its failed result code or by the exception caught, followed by the function's name.
 */
#include "Device/QvFramework/Notification/NotificationHandler.h"

#include "Device/QvFramework/System/DebugStream.h"

#include <ostream>
#include <string>

namespace Qv::Detail {

void ReportHandlerRestoreFailure(QVRESULT result, const char* function) {
  GetDebugOutput().NarrowStream() << "Failed Result : " << FormatResult(result) << " : " << function << std::endl;
}

void ReportHandlerRestoreFailure(const std::exception& error, const char* function) {
  GetDebugOutput().NarrowStream() << error.what() << " : " << function << std::endl;
}

}  // namespace Qv::Detail

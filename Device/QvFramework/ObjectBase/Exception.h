// The framework's exception family. Every member is a standard exception (a handler for the
// standard base catches it) and a Qv::ExceptionBase (one handler catches every framework
// exception). Messages join kind, optional details, function, source path and line with " : ",
// e.g. "Logic Error : Undo() not implemented for RefCountedObject : Qv::LRefCountedObject::Undo :
// <path> : Line 170"; throw sites build them with QV_FAILURE_TEXT.
#pragma once

#include "Device/QvFramework/ObjectBase/FailureText.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"

#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Qv {

struct ExceptionBase {
  virtual ~ExceptionBase();
  // The message: what() of the standard exception this object also is.
  virtual const char* What() const;
};

// Carries a text built at run time; the failed result code lives only inside that text.
class FailedResultException : public std::exception {
 public:
  explicit FailedResultException(std::string message);
  const char* what() const noexcept override;

 private:
  std::string m_message;
};

// B first, so the standard object is the one a standard handler sees. The text is copied: the
// thrower's buffer may go away.
template <class B>
class Exception : public B, public ExceptionBase {
 public:
  explicit Exception(const char* text) : B(text) {}
  explicit Exception(const std::string& text) : B(text) {}
};

// An allocation failure reads as the run time's: the thrower's text is discarded.
template <>
class Exception<std::bad_alloc> : public std::bad_alloc, public ExceptionBase {
 public:
  explicit Exception(const char* text) noexcept;
  const char* what() const noexcept override;
};

[[noreturn]] void ThrowLogicError(const char* text);
[[noreturn]] void ThrowLogicError(const std::string& text);
[[noreturn]] void ThrowRuntimeError(const char* text);
[[noreturn]] void ThrowRuntimeError(const std::string& text);
[[noreturn]] void ThrowOutOfRange(const char* text);
[[noreturn]] void ThrowDomainError(const char* text);
[[noreturn]] void ThrowInvalidArgument(const char* text);
[[noreturn]] void ThrowBadAlloc(const char* text);
[[noreturn]] void ThrowFailedResult(const std::string& text);

// "QVRESULT = " and the code's 32-bit pattern in lower-case hexadecimal: E_FAIL gives
// "QVRESULT = 80004005".
std::string FormatResult(QVRESULT result);

namespace Detail {

std::string TemplateArgument(const std::type_info& type);
std::string TemplateArgument(unsigned long long number);
std::string JoinInstanceName(const char* templateName, std::initializer_list<std::string> arguments);

}  // namespace Detail

// The class of a template's function as failure texts write it, its arguments written out: types
// by the run time's names, numbers in decimal. InstanceName("Qv::RCPtrQueue", typeid(T), N,
// typeid(Lock)) gives "Qv::RCPtrQueue<Qv::LNotification,256,Qv::Mutex>". Built at run time, so
// only for failure paths.
template <class... Arguments>
std::string InstanceName(const char* templateName, const Arguments&... arguments) {
  return Detail::JoinInstanceName(templateName, {Detail::TemplateArgument(arguments)...});
}

}  // namespace Qv

// For a caller that cannot go on after a failed call: a negative result raises "Failed Result"
// naming `function` (a literal) and this line; success and positive warnings pass.
#define QV_THROW_IF_FAILED(result, function)                                                \
  do {                                                                                      \
    const QVRESULT qvCheckedResult = (result);                                              \
    if (qvCheckedResult < 0) {                                                              \
      ::Qv::ThrowFailedResult("Failed Result : " + ::Qv::FormatResult(qvCheckedResult) +    \
                              QV_FAILURE_TEXT(" : " function));                             \
    }                                                                                       \
  } while (0)

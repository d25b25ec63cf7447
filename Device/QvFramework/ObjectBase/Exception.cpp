/*
 * Implements the framework exception family declared alongside: the thin throw helpers that build
 * each exception kind from a message, the hexadecimal text of a result code, and the readable
 * template instance names that failure texts use. Each helper throws an Exception<B>, which is
 * both the standard exception B and an ExceptionBase, so ExceptionBase::What can reach the
 * standard message through a cross-cast.
 */
#include "Device/QvFramework/ObjectBase/Exception.h"

#include "Platform/Win32/Process/CppRuntime.h"

#include <cstdint>
#include <sstream>
#include <utility>

namespace Qv {

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::What() const {
  // A cross-cast from ExceptionBase to its std::exception sibling base, which every Exception<B>
  // has; an ExceptionBase that is not also a standard exception yields "".
  const auto* standard = dynamic_cast<const std::exception*>(this);
  return standard != nullptr ? standard->what() : "";
}

FailedResultException::FailedResultException(std::string message) : m_message(std::move(message)) {}

const char* FailedResultException::what() const noexcept { return m_message.c_str(); }

// The text is ignored so the constructor cannot allocate; what() reports the run time's
// allocation-failure text instead.
Exception<std::bad_alloc>::Exception(const char*) noexcept {}

const char* Exception<std::bad_alloc>::what() const noexcept { return Platform::BadAllocationText; }

void ThrowLogicError(const char* text) { throw Exception<std::logic_error>(text); }
void ThrowLogicError(const std::string& text) { throw Exception<std::logic_error>(text); }
void ThrowRuntimeError(const char* text) { throw Exception<std::runtime_error>(text); }
void ThrowRuntimeError(const std::string& text) { throw Exception<std::runtime_error>(text); }
void ThrowOutOfRange(const char* text) { throw Exception<std::out_of_range>(text); }
void ThrowDomainError(const char* text) { throw Exception<std::domain_error>(text); }
void ThrowInvalidArgument(const char* text) { throw Exception<std::invalid_argument>(text); }
void ThrowBadAlloc(const char* text) { throw Exception<std::bad_alloc>(text); }
void ThrowFailedResult(const std::string& text) { throw Exception<FailedResultException>(text); }

std::string FormatResult(QVRESULT result) {
  std::ostringstream text;
  // The cast to uint32_t prints a negative code as its bit pattern, so failures show as 8xxxxxxx
  // rather than with a minus sign.
  text << "QVRESULT = " << std::hex << static_cast<uint32_t>(result);
  return text.str();
}

namespace Detail {

std::string TemplateArgument(const std::type_info& type) { return Platform::ReadableTypeName(type); }

std::string TemplateArgument(unsigned long long number) { return std::to_string(number); }

std::string JoinInstanceName(const char* templateName, std::initializer_list<std::string> arguments) {
  std::string name = std::string(templateName) + '<';
  for (const std::string& argument : arguments) {
    // Comparing addresses with begin() puts a comma before every argument but the first:
    // {"A","256"} gives "A,256".
    if (&argument != arguments.begin()) name += ',';
    name += argument;
  }
  return name + '>';
}

}  // namespace Detail

}  // namespace Qv

// What the Windows C++ run-time library shows of itself in the framework's failure reports: the
// texts of its standard exceptions and the readable names of its run-time type information.
// Covers the bad-allocation text, the vector subscript error and type names; leaves out the rest
// of the library, whose behaviour the standard library here already matches.
#pragma once

#include <string>
#include <typeinfo>

namespace Platform {

// what() of the run time's std::bad_alloc.
inline constexpr char BadAllocationText[] = "bad allocation";

// what() of the std::out_of_range that vector::at raises for an index past the end.
inline constexpr char InvalidVectorSubscriptText[] = "invalid vector subscript";

// Raises std::out_of_range with InvalidVectorSubscriptText, as vector::at does.
[[noreturn]] void ThrowInvalidVectorSubscript();

// The name type_info::name() gives on Windows: readable, not mangled ("Qv::LEvent",
// "Qv::LEvent*", "std::atomic<Qv::LEvent*>"). A name the demangler refuses comes back as it is.
std::string ReadableTypeName(const std::type_info& type);

}  // namespace Platform

// Failure texts that carry their source location, built at compile time so that throwing costs
// no formatting. A report ends in " : <source path> : Line <n>", the path being the full build
// path of the source file written with backslashes and <n> the line of the use (of a use split
// over lines, the line of its name with GCC and of its closing parenthesis with Clang).
//
//   QV_FAILURE_TEXT("Logic Error : Undo() not implemented : Qv::LThing::Undo")
//     gives "Logic Error : Undo() not implemented : Qv::LThing::Undo : \...\Thing.cpp : Line 42".
//   QV_FAILURE_TEXT(" : Qv::LThing::Load") gives the tail that a run-time detail is joined to.
#pragma once

#include <cstddef>

namespace Qv::Detail {

template <std::size_t N>
struct FailureText {
  char text[N] = {};
};

// " : ", " : Line " and the ten digits of the largest line number.
inline constexpr std::size_t FailureLocationChars = 3 + 8 + 10;

template <std::size_t HeadSize, std::size_t FileSize>
consteval FailureText<HeadSize + FileSize + FailureLocationChars> MakeFailureText(const char (&head)[HeadSize],
                                                                                  const char (&file)[FileSize],
                                                                                  unsigned line) {
  FailureText<HeadSize + FileSize + FailureLocationChars> result;
  std::size_t at = 0;
  const auto append = [&](const char* text) {
    while (*text != '\0') result.text[at++] = *text++;
  };
  append(head);
  append(" : ");
  for (std::size_t i = 0; i + 1 < FileSize; ++i) result.text[at++] = file[i] == '/' ? '\\' : file[i];
  append(" : Line ");
  char digits[10] = {};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  while (count > 0) result.text[at++] = digits[--count];
  return result;
}

}  // namespace Qv::Detail

// The finished report for `head` (kind, details and function joined by " : ") thrown from here.
#define QV_FAILURE_TEXT(head)                                                                        \
  ([]() -> const char* {                                                                             \
    static constexpr auto qvFailureText = ::Qv::Detail::MakeFailureText(head, __FILE__, __LINE__);  \
    return qvFailureText.text;                                                                       \
  }())

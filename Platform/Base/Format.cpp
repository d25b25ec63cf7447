/*
 * Implements printf-style formatting under the Windows run-time rules, for narrow and UTF-16
 * output: the bounded _snprintf family, the secure _vsnprintf_s family and helpers that return
 * strings. Run walks the format, ParseSpec reads each conversion into a Spec, and Convert sends it
 * to a converter for its kind. Each converter builds a prefix and a body and hands them to Emit
 * for padding. Every unit goes through Output, which stores only what fits and counts the rest, so
 * callers learn the full length and can measure with a null buffer.
 */
#include "Platform/Base/Format.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"

namespace {

// A va_list is an array on some ABIs; wrapped, it can travel by reference through the helpers.
struct Arguments {
  va_list list;
};

// Writes output into a bounded buffer and counts what does not fit: nothing is built beyond the
// buffer, so a conversion asking for a huge width or precision costs no more than the buffer holds.
template <typename Char>
class Output {
 public:
  Output(Char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // Past capacity the unit is dropped but still counted, so Total is the length the whole text
  // needs.
  void Put(Char c) {
    if (total_ < capacity_) buffer_[total_] = c;
    ++total_;
  }
  void Put(std::basic_string_view<Char> text) {
    for (Char c : text) Put(c);
  }
  void PutAscii(std::string_view text) {
    for (char c : text) Put(static_cast<Char>(c));
  }
  void Repeat(Char c, size_t count) {
    // Writes only what fits but counts everything: with capacity 4, total 2 and count 10, two
    // units are written and total becomes 12.
    if (total_ < capacity_) std::fill_n(buffer_ + total_, std::min(count, capacity_ - total_), c);
    total_ += count;
  }
  size_t Total() const { return total_; }

 private:
  Char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t total_ = 0;
};

// One value for each length modifier ParseSpec recognises: hh, h, l, ll, I32, I64, I, z, t, j, w,
// and L as LongDouble.
enum class Size { None, Hh, H, L, Ll, I32, I64, I, Z, T, J, W, LongDouble };

// A width of 0 and a precision of -1 mean none was given; conversion holds the final ASCII letter.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  size_t width = 0;
  int precision = -1;
  Size size = Size::None;
  char conversion = 0;
};

constexpr std::string_view NullText = "(null)";
// A double's exact decimal expansion ends within 1074 digits after the point (767 significant),
// its hexadecimal one within 13: every digit a precision asks for beyond this many is a zero.
constexpr int ExactDigits = 1100;

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Reads decimal digits into value; false when the number does not fit an int.
template <typename Char>
bool ReadNumber(const Char*& p, size_t& value) {
  value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + static_cast<size_t>(*p - '0');
    if (value > INT_MAX) return false;
  }
  return true;
}

// Parses flags, width, precision, size and conversion after a '%'; false when the conversion is
// incomplete or malformed.
template <typename Char>
bool ParseSpec(const Char*& p, Spec& spec, Arguments& args) {
  // Flags may repeat and come in any order; the loop stops at the first other unit.
  for (;; ++p) {
    if (*p == '-') {
      spec.left = true;
    } else if (*p == '+') {
      spec.plus = true;
    } else if (*p == ' ') {
      spec.space = true;
    } else if (*p == '#') {
      spec.alternate = true;
    } else if (*p == '0') {
      spec.zero = true;
    } else {
      break;
    }
  }
  if (*p == '*') {
    ++p;
    // A '*' width comes from an int argument, and a negative one means left-justify with its
    // magnitude, so -6 gives width 6 with left set. Widening to long long first keeps the negation
    // of INT_MIN from overflowing.
    long long width = va_arg(args.list, int);
    if (width < 0) {
      spec.left = true;
      width = -width;
    }
    spec.width = static_cast<size_t>(width);
  } else if (!ReadNumber(p, spec.width)) {
    return false;
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      // A negative '*' precision counts as no precision, -1.
      spec.precision = std::max(va_arg(args.list, int), -1);
    } else {
      size_t precision = 0;
      if (!ReadNumber(p, precision)) return false;
      spec.precision = static_cast<int>(precision);
    }
  }
  switch (*p) {
    case 'h':
      ++p;
      // hh is told from h, and ll from l, by looking at the next unit.
      spec.size = *p == 'h' ? (++p, Size::Hh) : Size::H;
      break;
    case 'l':
      ++p;
      spec.size = *p == 'l' ? (++p, Size::Ll) : Size::L;
      break;
    case 'I':
      ++p;
      if (p[0] == '6' && p[1] == '4') {
        p += 2;
        spec.size = Size::I64;
      } else if (p[0] == '3' && p[1] == '2') {
        p += 2;
        spec.size = Size::I32;
      } else {
        spec.size = Size::I;
      }
      break;
    case 'w':
      ++p;
      spec.size = Size::W;
      break;
    case 'L':
      ++p;
      spec.size = Size::LongDouble;
      break;
    case 'z':
      ++p;
      spec.size = Size::Z;
      break;
    case 't':
      ++p;
      spec.size = Size::T;
      break;
    case 'j':
      ++p;
      spec.size = Size::J;
      break;
    default:
      break;
  }
  // The end of the format or a unit beyond ASCII where the letter should be makes the spec
  // malformed, so only ASCII is narrowed to char.
  if (*p == 0 || static_cast<char32_t>(*p) > 0x7F) return false;
  spec.conversion = static_cast<char>(*p++);
  return true;
}

// Writes prefix (sign or radix marker) and body padded to the width, as the Windows run time
// pads: zeros go between prefix and body. The zeros a precision adds to the body are not in it:
// `zeros` of them stand at offset `zerosAt`, written straight into the output.
template <typename Char>
void Emit(Output<Char>& out, const Spec& spec, std::string_view prefix, std::basic_string_view<Char> body,
          bool zeroAllowed, size_t zerosAt = 0, size_t zeros = 0) {
  // Example: width 8, the zero flag, prefix "-", body "42" and no precision zeros give pad 5,
  // written after the sign as "-0000042"; with the left flag the five spaces follow the digits
  // instead.
  size_t length = prefix.size() + body.size() + zeros;
  size_t pad = spec.width > length ? spec.width - length : 0;
  // Zero padding needs the flag, a converter that allows it and right alignment, so '-' wins over
  // '0'.
  bool padZeros = spec.zero && zeroAllowed && !spec.left;
  if (!spec.left && !padZeros) out.Repeat(' ', pad);
  out.PutAscii(prefix);
  if (padZeros) out.Repeat('0', pad);
  // Splitting the body at zerosAt puts the precision zeros inside it, such as before a float's
  // exponent.
  out.Put(body.substr(0, zerosAt));
  out.Repeat('0', zeros);
  out.Put(body.substr(zerosAt));
  if (spec.left) out.Repeat(' ', pad);
}

template <typename Char>
std::basic_string<Char> ToOutput(std::string_view narrow) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::string(narrow);
  } else {
    return Platform::ToUtf16(narrow);
  }
}

template <typename Char>
std::basic_string<Char> ToOutput(std::u16string_view wide) {
  // For char output wide text goes through Platform::ToUtf8; for wide output it passes through
  // unchanged.
  if constexpr (std::is_same_v<Char, char>) {
    return Platform::ToUtf8(wide);
  } else {
    return std::u16string(wide);
  }
}

template <typename Unit>
std::basic_string_view<Unit> Cut(std::basic_string_view<Unit> text, int precision) {
  return precision < 0 ? text : text.substr(0, static_cast<size_t>(precision));
}

template <typename Unit>
std::basic_string_view<Unit> TerminatedText(const Unit* text, int precision) {
  size_t limit = precision < 0 ? SIZE_MAX : static_cast<size_t>(precision);
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return {text, length};
}

// Which width a text or character argument has: true for wide.
template <typename Char>
bool ArgumentIsWide(const Spec& spec, bool otherWidth, bool& valid) {
  valid = true;
  switch (spec.size) {
    case Size::None:
      return std::is_same_v<Char, WCHAR> != otherWidth;
    case Size::H:
      return false;
    case Size::L:
    case Size::W:
      return true;
    default:
      valid = false;
      return false;
  }
}

template <typename Char>
bool ConvertText(Output<Char>& out, const Spec& spec, Arguments& args) {
  bool valid = true;
  bool wide = ArgumentIsWide<Char>(spec, spec.conversion == 'S', valid);
  if (!valid) return false;
  std::basic_string<Char> body;
  if (wide) {
    const auto* text = va_arg(args.list, const WCHAR*);
    // A null text prints "(null)", which the precision cuts too: %.3s of null gives "(nu".
    body = text == nullptr ? ToOutput<Char>(Cut(NullText, spec.precision))
                           : ToOutput<Char>(TerminatedText(text, spec.precision));
  } else {
    const auto* text = va_arg(args.list, const char*);
    body = ToOutput<Char>(text == nullptr ? Cut(NullText, spec.precision) : TerminatedText(text, spec.precision));
  }
  Emit<Char>(out, spec, {}, body, true);
  return true;
}

template <typename Char>
bool ConvertCharacter(Output<Char>& out, const Spec& spec, Arguments& args) {
  bool valid = true;
  bool wide = ArgumentIsWide<Char>(spec, spec.conversion == 'C', valid);
  if (!valid) return false;
  // The character arrives promoted to int and is cut back to one unit of the chosen width.
  int value = va_arg(args.list, int);
  std::basic_string<Char> body;
  if (wide) {
    WCHAR unit = static_cast<WCHAR>(value);
    body = ToOutput<Char>(std::u16string_view(&unit, 1));
  } else {
    char unit = static_cast<char>(value);
    body = ToOutput<Char>(std::string_view(&unit, 1));
  }
  Emit<Char>(out, spec, {}, body, true);
  return true;
}

// %Z is an ANSI_STRING*, %wZ and %lZ a UNICODE_STRING*; lengths are in bytes.
template <typename Char>
bool ConvertCountedText(Output<Char>& out, const Spec& spec, Arguments& args) {
  std::basic_string<Char> body;
  switch (spec.size) {
    case Size::None:
    case Size::H: {
      const auto* text = va_arg(args.list, const ANSI_STRING*);
      body = ToOutput<Char>(text == nullptr || text->Buffer == nullptr
                                ? Cut(NullText, spec.precision)
                                : Cut(std::string_view(text->Buffer, text->Length), spec.precision));
      break;
    }
    case Size::L:
    case Size::W: {
      const auto* text = va_arg(args.list, const UNICODE_STRING*);
      body = text == nullptr || text->Buffer == nullptr
                 ? ToOutput<Char>(Cut(NullText, spec.precision))
                 : ToOutput<Char>(Cut(std::u16string_view(text->Buffer, text->Length / 2), spec.precision));
      break;
    }
    default:
      return false;
  }
  Emit<Char>(out, spec, {}, body, true);
  return true;
}

// The modifiers that read a 64-bit argument. l is not among them, since long is 32 bits on
// Windows.
bool Is64Bit(Size size) {
  return size == Size::Ll || size == Size::I64 || size == Size::I || size == Size::Z || size == Size::T ||
         size == Size::J;
}

template <typename Char>
bool ConvertInteger(Output<Char>& out, const Spec& spec, Arguments& args) {
  // w and L mean nothing for integers and make the format invalid.
  if (spec.size == Size::W || spec.size == Size::LongDouble) return false;
  bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  bool negative = false;
  uint64_t magnitude = 0;
  if (isSigned) {
    int64_t value = 0;
    if (Is64Bit(spec.size)) {
      value = va_arg(args.list, long long);
    } else {
      int narrow = va_arg(args.list, int);
      // hh and h cut the promoted int back to the narrow type, so %hhd of 200 prints -56.
      value = spec.size == Size::Hh ? static_cast<signed char>(narrow)
              : spec.size == Size::H ? static_cast<short>(narrow)
                                     : narrow;
    }
    negative = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, whose negation does
    // not fit int64_t.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  } else if (Is64Bit(spec.size)) {
    magnitude = va_arg(args.list, unsigned long long);
  } else {
    unsigned narrow = va_arg(args.list, unsigned);
    magnitude = spec.size == Size::Hh ? static_cast<unsigned char>(narrow)
                : spec.size == Size::H ? static_cast<unsigned short>(narrow)
                                       : narrow;
  }

  unsigned base = spec.conversion == 'o' ? 8 : spec.conversion == 'x' || spec.conversion == 'X' ? 16 : 10;
  const char* digitSet = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // Digits are built most significant first. Zero yields no digits here; the precision minimum
  // below supplies its "0".
  for (uint64_t rest = magnitude; rest != 0; rest /= base) digits.insert(digits.begin(), digitSet[rest % base]);
  size_t minimum = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
  // Without a precision at least one digit shows, so 0 prints as one zero while %.0d of 0 prints
  // nothing. %.5d of 42 needs three zeros.
  size_t zeros = digits.size() < minimum ? minimum - digits.size() : 0;
  // With '#', octal gets a leading 0 only when no precision zeros already start it: %#o of 8 gives
  // "010", and %#.0o of 0 gives "0".
  if (base == 8 && spec.alternate && zeros == 0 && (digits.empty() || digits[0] != '0')) {
    digits.insert(digits.begin(), '0');
  }

  std::string_view prefix;
  if (isSigned) {
    prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  } else if (base == 16 && spec.alternate && magnitude != 0) {
    prefix = spec.conversion == 'X' ? "0X" : "0x";
  }
  // Zero padding is allowed only without a precision, so %08.3d pads with spaces.
  Emit<Char>(out, spec, prefix, ToOutput<Char>(digits), spec.precision < 0, 0, zeros);
  return true;
}

// The sign is not part of this text; the caller's prefix carries it, so negative infinity prints
// "-inf".
std::string NonFiniteText(double value) {
  if (std::isinf(value)) return "inf";
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr uint64_t QuietBit = uint64_t{1} << 51;
  constexpr uint64_t Payload = QuietBit - 1;
  // A clear quiet bit marks a signalling NaN.
  if ((bits & QuietBit) == 0) return "nan(snan)";
  // The value 0/0 produces: negative, quiet, no payload.
  if (std::signbit(value) && (bits & Payload) == 0) return "nan(ind)";
  return "nan";
}

template <typename Char>
bool ConvertFloat(Output<Char>& out, const Spec& spec, Arguments& args) {
  // Only no modifier, l or L is accepted, and each of them reads a double.
  if (spec.size != Size::None && spec.size != Size::L && spec.size != Size::LongDouble) return false;
  double value = va_arg(args.list, double);
  // The sign comes from signbit, so -0.0 prints "-0.000000"; the body is formatted from the
  // magnitude.
  std::string prefix = std::signbit(value) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  bool upper = spec.conversion >= 'A' && spec.conversion <= 'Z';
  if (!std::isfinite(value)) {
    std::string body = NonFiniteText(value);
    if (upper) std::transform(body.begin(), body.end(), body.begin(), [](char c) { return std::toupper(c); });
    // Non-finite values are padded with spaces only.
    Emit<Char>(out, spec, prefix, ToOutput<Char>(body), false);
    return true;
  }
  bool hex = spec.conversion == 'a' || spec.conversion == 'A';
  bool general = spec.conversion == 'g' || spec.conversion == 'G';
  // Without a precision, 6 digits are made, or 13 for hexadecimal.
  int precision = spec.precision >= 0 ? spec.precision : hex ? 13 : 6;
  // Digits asked for past a double's exact expansion are zeros (which %g drops unless '#' keeps
  // them): the run time makes only the first ExactDigits and the rest is counted.
  int made = std::min(precision, ExactDigits);
  // Example: %.1105f of 1.5 has snprintf make 1100 digits and Emit add the other 5 zeros, while
  // %.1105g adds none.
  size_t zeros = general && !spec.alternate ? 0 : static_cast<size_t>(precision - made);
  // Rebuilds the conversion for the host snprintf with only '#' and a '*' precision; sign, width
  // and padding stay with Emit. "%#.*" plus the letter and its terminator fit the eight units.
  char format[8] = "%";
  if (spec.alternate) std::strcat(format, "#");
  std::strcat(format, ".*");
  format[std::strlen(format)] = spec.conversion;
  double magnitude = std::fabs(value);
  // The first call measures and the second writes, with one unit more for snprintf's terminator.
  int length = std::snprintf(nullptr, 0, format, made, magnitude);
  if (length < 0) return false;
  std::string body(static_cast<size_t>(length), '\0');
  std::snprintf(body.data(), body.size() + 1, format, made, magnitude);
  if (hex) {
    // The host writes "0x" or "0X" first; moving it into the prefix lets zero padding go after it,
    // as for integers.
    prefix += body.substr(0, 2);
    body.erase(0, 2);
  }
  // The zeros end the digits, before any exponent (whose letter is a digit in hexadecimal).
  size_t zerosAt = std::min(body.find_first_of(hex ? "pP" : "eE"), body.size());
  Emit<Char>(out, spec, prefix, ToOutput<Char>(body), true, zerosAt, zeros);
  return true;
}

// Pointers print as all 16 upper-case hexadecimal digits, as the x64 run time does.
template <typename Char>
void ConvertPointer(Output<Char>& out, const Spec& spec, Arguments& args) {
  auto value = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
  std::string digits(2 * sizeof value, '0');
  // Fills from the right, four bits per digit, so leading zeros stay.
  for (size_t i = digits.size(); i-- > 0; value >>= 4) digits[i] = "0123456789ABCDEF"[value & 0xF];
  Emit<Char>(out, spec, {}, ToOutput<Char>(digits), false);
}

template <typename Char>
bool Convert(Output<Char>& out, const Spec& spec, Arguments& args) {
  switch (spec.conversion) {
    case '%':
      // %% writes one percent sign and ignores any flags or width read before it.
      out.Put('%');
      return true;
    case 's':
    case 'S':
      return ConvertText(out, spec, args);
    case 'c':
    case 'C':
      return ConvertCharacter(out, spec, args);
    case 'Z':
      return ConvertCountedText(out, spec, args);
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return ConvertInteger(out, spec, args);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return ConvertFloat(out, spec, args);
    case 'p':
      ConvertPointer(out, spec, args);
      return true;
    default:
      // An unknown letter makes the whole format invalid.
      return false;
  }
}

// Formats the whole text; false for an invalid format or output beyond INT_MAX units.
template <typename Char>
bool Run(Output<Char>& out, const Char* format, va_list list) {
  Arguments args;
  // Works on a copy, so the caller's list can be run again; FormatString runs it twice.
  va_copy(args.list, list);
  bool valid = true;
  // Stops at the first invalid conversion, and the whole call fails.
  for (const Char* p = format; valid && *p != 0;) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    Spec spec;
    valid = ParseSpec(p, spec, args) && Convert(out, spec, args);
  }
  va_end(args.list);
  // A length beyond INT_MAX cannot be returned as an int, so such output is a failure.
  return valid && out.Total() <= INT_MAX;
}

template <typename Char>
int Refuse(Char* buffer, size_t capacity, int error) {
  // Leaves an empty string when there is room for one, sets errno and answers -1.
  if (capacity > 0) buffer[0] = 0;
  errno = error;
  return -1;
}

template <typename Char>
int FormatBounded(Char* buffer, size_t count, const Char* format, va_list list, const char* caller) {
  PLATFORM_CHECK(format != nullptr, "%s: null format", caller);
  PLATFORM_CHECK(buffer != nullptr || count == 0, "%s: null buffer with count %zu", caller, count);
  Output<Char> out(buffer, count);
  if (!Run(out, format, list)) return Refuse(buffer, count, EINVAL);
  size_t total = out.Total();
  if (buffer == nullptr) return static_cast<int>(total);
  if (total < count) {
    buffer[total] = 0;
    return static_cast<int>(total);
  }
  return total == count ? static_cast<int>(count) : -1;
}

template <typename Char>
int FormatSecure(Char* buffer, size_t size, size_t count, const Char* format, va_list list, const char* caller) {
  PLATFORM_CHECK(format != nullptr, "%s: null format", caller);
  PLATFORM_CHECK(buffer != nullptr && size > 0, "%s: no buffer (size %zu)", caller, size);
  // The text always gets a terminator, so at most size - 1 units are written. Text that does not
  // fit is cut and terminated when count is _TRUNCATE or below size, answering -1; otherwise it
  // fails with ERANGE and an empty buffer. With size 8, _TRUNCATE keeps 7 units of a 10-unit text,
  // while count 20 fails.
  bool truncate = count == _TRUNCATE || count < size;
  size_t limit = std::min(count, size - 1);
  Output<Char> out(buffer, limit);
  if (!Run(out, format, list)) return Refuse(buffer, size, EINVAL);
  size_t total = out.Total();
  if (total <= limit) {
    buffer[total] = 0;
    return static_cast<int>(total);
  }
  if (!truncate) return Refuse(buffer, size, ERANGE);
  buffer[limit] = 0;
  return -1;
}

// Measures the text first, so a text longer than an int can count is refused before anything is
// built for it.
template <typename Char>
std::basic_string<Char> FormatString(const Char* format, va_list list) {
  PLATFORM_CHECK(format != nullptr, "Format: null format");
  Output<Char> measure(nullptr, 0);
  // An invalid format gives an empty string.
  if (!Run(measure, format, list)) return {};
  // Sized from the measured total, so the second run writes every unit and the string owns the
  // terminator.
  std::basic_string<Char> text(measure.Total(), Char{});
  Output<Char> out(text.data(), text.size());
  Run(out, format, list);
  return text;
}

}  // namespace

// Each entry point passes its own name, which appears only in check messages.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return FormatBounded(buffer, count, format, args, "_vsnprintf");
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return FormatBounded(buffer, count, format, args, "_vsnwprintf");
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatBounded(buffer, count, format, args, "_snprintf");
  va_end(args);
  return result;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatBounded(buffer, count, format, args, "_snwprintf");
  va_end(args);
  return result;
}

// The secure forms take the buffer's size apart from the count to write.
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args) {
  return FormatSecure(buffer, sizeOfBuffer, count, format, args, "_vsnprintf_s");
}

int _vsnwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, va_list args) {
  return FormatSecure(buffer, sizeOfBuffer, count, format, args, "_vsnwprintf_s");
}

namespace Platform {

// Returns the formatted text, or an empty string for an invalid format; a null format aborts
// through the check.
std::string FormatNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatString(format, args);
  va_end(args);
  return text;
}

std::u16string FormatWide(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatString(format, args);
  va_end(args);
  return text;
}

}  // namespace Platform

// The framework's debug output: a narrow and a wide output stream whose text leaves on each flush,
// for the debugger (OutputDebugStringA/W) or, once a UDP port is set, as one datagram per flush to
// a listener. A flush carries at most 1023 characters written in bulk; text written one character
// at a time collects without limit until the next flush. The "-DEBUG_CONSOLE" option of the
// command line can instead send debug text to a console (OpenDebugConsole).
//
// Datagrams go to the host given with the port, resolved once when the first datagram is sent,
// and to 127.0.0.1 when no host is given or it does not resolve; they never go to the machine's
// network address on their own. The first datagram is preceded by three: "*** APPLICATION Launched
// on ", the dotted destination address and "***\n".
//
// A chunk boundary never splits a character: a UTF-8 sequence or a UTF-16 surrogate pair that
// would straddle it moves whole into the next flush.
//
// The wide stream takes characters and strings; the host's library has no number formatting and no
// std::endl for 16-bit streams (a number sets badbit, std::endl throws std::bad_cast), so wide
// lines end with u'\n' and a flush.
//
// One record of this kind serves the process (GetDebugOutput), built on first use and destroyed
// at exit, when pending text is flushed. The streams and the sink take no lock: one thread at a
// time writes to them.
#pragma once

#include "Platform/Base/Types.h"

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace Qv {

class DebugOutput;
// Where datagrams of debug text go; kept out of this header with its Winsock types.
class DebugUdpSink;

}  // namespace Qv

// A string buffer whose text leaves on each flush; see above. Holds its record, which outlives it.
template <class C>
class basic_debugbuf : public std::basic_stringbuf<C> {
 public:
  // At most this many characters written in bulk leave in one flush.
  static constexpr std::streamsize ChunkLimit = 1023;

  explicit basic_debugbuf(Qv::DebugOutput& output) : m_output(output) {}
  ~basic_debugbuf() override;

 protected:
  std::streamsize xsputn(const C* text, std::streamsize count) override;
  int sync() override;

 private:
  std::streamsize Pending() const { return this->pptr() - this->pbase(); }

  Qv::DebugOutput& m_output;
};

// An output stream over a debug buffer of its own.
template <class C>
class basic_dostream : public std::basic_ostream<C> {
 public:
  explicit basic_dostream(Qv::DebugOutput& output)
      : std::basic_ostream<C>(nullptr), m_buffer(std::make_unique<basic_debugbuf<C>>(output)) {
    this->init(m_buffer.get());
  }
  // The buffer flushes what is pending as it goes.
  ~basic_dostream() override = default;

 private:
  std::unique_ptr<basic_debugbuf<C>> m_buffer;
};

extern template class basic_debugbuf<char>;
extern template class basic_debugbuf<WCHAR>;

namespace Qv {

// The debug output record.
class DebugOutput {
 public:
  DebugOutput();
  ~DebugOutput();
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;

  // Where debug text is written: the record's own streams, or the console's after
  // OpenDebugConsole.
  std::ostream& NarrowStream() { return *m_currentNarrow; }
  std::basic_ostream<WCHAR>& WideStream() { return *m_currentWide; }
  // Borrows both; they must outlive the record's use of them.
  void SetCurrentStreams(std::ostream& narrow, std::basic_ostream<WCHAR>& wide);

  // The last UDP port number.
  static constexpr int HighestPort = 65535;

  const std::string& GetHost() const { return m_host; }
  int GetPort() const { return m_port; }
  void SetHost(const std::string& host) { m_host = host; }
  // A port in 1-65535 sends later flushes as datagrams; any other value is refused (false) and
  // leaves the port as it was.
  bool SetPort(int port);

  // Where a flushed text goes: the debugger while the port is 0 or less, else a datagram. Called
  // by the buffers with UTF-8 text.
  void Deliver(const std::string& text);
  // The wide buffer's text before conversion, for the debugger.
  void DeliverWide(const std::basic_string<WCHAR>& text);

 private:
  // Declared first so that it goes last: the streams' buffers flush into it as they go.
  std::unique_ptr<DebugUdpSink> m_sink;
  std::string m_host;
  int m_port = -1;
  basic_dostream<char> m_narrow;
  basic_dostream<WCHAR> m_wide;
  std::ostream* m_currentNarrow;
  std::basic_ostream<WCHAR>* m_currentWide;
};

// The process's record.
DebugOutput& GetDebugOutput();

// Opens the console, sizes its screen buffer to 500 lines, binds the standard input, output and
// error streams to it and makes the record's current streams the standard error streams.
void OpenDebugConsole();
void OpenDebugConsole(DebugOutput& output);

}  // namespace Qv

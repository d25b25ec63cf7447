// Streams over global memory: IStream as CreateStreamOnHGlobal makes it, for decoders that read
// pictures loaded into a block of the global heap (Platform/Win32/GlobalMemory.h).
//
// The stream reads and writes the block in place and never resizes it: a write past its end writes
// what fits and answers STG_E_MEDIUMFULL. Seeking past the end is allowed; reads there give no
// bytes. Leaves out creating a block for a null handle, SetSize, CopyTo, transactions, region
// locks, Stat and Clone; a stream is used from one thread at a time.
#pragma once

#include "Platform/Com/Com.h"
#include "Platform/Win32/GlobalMemory.h"

struct ISequentialStream : IUnknown {
  // Copies up to `count` bytes from the position on and moves past them; *read (when given) is the
  // number copied, fewer than asked at the end of the stream, which is still S_OK.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct IStream : ISequentialStream {
  // Moves the position relative to the start, the position or the end; a position before the start
  // is STG_E_INVALIDFUNCTION and leaves it where it was.
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

inline constexpr IID IID_ISequentialStream = Platform::GuidLiteral("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = Platform::GuidLiteral("0000000C-0000-0000-C000-000000000046");

inline constexpr HRESULT STG_E_INVALIDFUNCTION = NtStatus(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = NtStatus(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = NtStatus(0x80030070);

// A stream at position 0 over the block, holding one reference for the caller. With
// `deleteOnRelease` the block is freed when the stream's last reference goes; else it stays the
// caller's. E_POINTER for a null `stream`; E_INVALIDARG for a null or unknown block.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream);

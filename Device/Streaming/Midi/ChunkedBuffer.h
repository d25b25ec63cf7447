// A byte stream in fixed-size chunks that grows while it is written and is read at the same time:
// the storage of a long MIDI message (in practice a SysEx) that a reader may read while the device
// still sends it. Fully read chunks move to the end of the chain and are written again, so a
// stream of any length runs through the first few chunks as long as the reader keeps up.
//
// Write and Read each take the buffer's own lock; they may run on different threads at up to
// DISPATCH_LEVEL.
#pragma once

#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

class ChunkedBuffer : public PoolObject {
 public:
  static constexpr ULONG RecordTag = PoolTag("PcNw");  // the buffer and its chunk records
  static constexpr ULONG DataTag = PoolTag("BxSw");    // the chunks' bytes

  explicit ChunkedBuffer(ULONGLONG chunkSize);
  virtual ~ChunkedBuffer();
  ChunkedBuffer(const ChunkedBuffer&) = delete;
  ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

  // Adds `count` empty chunks; false when memory ran short (the chunks had so far stay).
  bool Reserve(ULONG count);
  // Appends the bytes: 0, or E_OUTOFMEMORY when a chunk could not be had (the bytes before it
  // were kept).
  virtual LONG Write(const UCHAR* bytes, ULONG length);
  // Copies up to `length` unread bytes; answers how many.
  virtual ULONG Read(UCHAR* buffer, ULONG length);

  // Every written byte has been read.
  bool IsDrained();
  // Bytes written and not yet read.
  ULONGLONG UnreadBytes();

 private:
  struct Chunk : PoolObject {
    Chunk* Next = nullptr;
    UCHAR* Data = nullptr;
  };

  Chunk* NewChunk();
  // The chunk after the write chunk, allocated when there is none; null when memory is short.
  Chunk* NextWriteChunk();

  Chunk* first_ = nullptr;  // the read chunk
  Chunk* write_ = nullptr;
  Chunk* last_ = nullptr;   // end of the chain: the write chunk or the last spare
  ULONGLONG readPosition_ = 0;
  ULONGLONG writePosition_ = 0;
  ULONGLONG chunkSize_;
  ULONGLONG unread_ = 0;
  KSPIN_LOCK lock_ = 0;
};

// The long buffer of one queued MIDI message: 256-byte chunks, four at creation, and whether an
// F7 (end of SysEx) has been written and read.
class SysExBuffer : public ChunkedBuffer {
 public:
  static constexpr ULONGLONG ChunkBytes = 256;
  static constexpr ULONG InitialChunks = 4;
  static constexpr UCHAR EndOfExclusive = 0xF7;

  // Null when memory is short.
  static SysExBuffer* Create();

  SysExBuffer() : ChunkedBuffer(ChunkBytes) {}

  LONG Write(const UCHAR* bytes, ULONG length) override;
  ULONG Read(UCHAR* buffer, ULONG length) override;

  bool IsWriteComplete() const { return writeComplete_; }
  bool IsReadComplete() const { return readComplete_; }

 private:
  bool writeComplete_ = false;
  bool readComplete_ = false;
};

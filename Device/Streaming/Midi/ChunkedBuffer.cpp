/*
 * Keeps a singly linked chunk chain from first_, the read chunk, through write_ to last_: chunks
 * up to write_ hold written bytes and those after it are spares. Write fills write_ and moves on
 * to the next spare, allocating one when none is left; Read empties first_ and moves a fully read
 * chunk behind last_. Every operation holds the buffer's spin lock, and unread_ counts the bytes
 * between the read and write positions.
 */
#include "Device/Streaming/Midi/ChunkedBuffer.h"

#include "Device/Streaming/Support/LockHolds.h"

#include <cstring>

ChunkedBuffer::ChunkedBuffer(ULONGLONG chunkSize) : chunkSize_(chunkSize) { KeInitializeSpinLock(&lock_); }

ChunkedBuffer::~ChunkedBuffer() {
  while (first_ != nullptr) {
    Chunk* chunk = first_;
    first_ = chunk->Next;
    // The bytes were a separate allocation with their own tag.
    if (chunk->Data != nullptr) ExFreePoolWithTag(chunk->Data, DataTag);
    delete chunk;
  }
}

ChunkedBuffer::Chunk* ChunkedBuffer::NewChunk() {
  auto* chunk = new (NonPagedPoolNx, RecordTag) Chunk();
  if (chunk == nullptr) return nullptr;
  // Record and bytes are allocated apart; a record without bytes is freed and never linked.
  chunk->Data = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, chunkSize_, DataTag));
  if (chunk->Data == nullptr) {
    delete chunk;
    return nullptr;
  }
  return chunk;
}

bool ChunkedBuffer::Reserve(ULONG count) {
  QueuedSpinLockHold hold(lock_);
  for (ULONG i = 0; i < count; ++i) {
    Chunk* chunk = NewChunk();
    if (chunk == nullptr) return false;
    if (last_ == nullptr) {
      // The first chunk of an empty chain is the read, write and last chunk at once.
      first_ = write_ = last_ = chunk;
    } else {
      last_->Next = chunk;
      last_ = chunk;
    }
  }
  return true;
}

ChunkedBuffer::Chunk* ChunkedBuffer::NextWriteChunk() {
  // A spare after the write chunk is reused before anything is allocated.
  if (write_ != nullptr && write_->Next != nullptr) return write_->Next;
  Chunk* chunk = NewChunk();
  if (chunk == nullptr) return nullptr;
  if (write_ == nullptr) {
    first_ = last_ = chunk;
  } else {
    write_->Next = chunk;
    last_ = chunk;
  }
  return chunk;
}

LONG ChunkedBuffer::Write(const UCHAR* bytes, ULONG length) {
  QueuedSpinLockHold hold(lock_);
  ULONG done = 0;
  while (done < length) {
    if (write_ == nullptr || writePosition_ == chunkSize_) {
      Chunk* next = NextWriteChunk();
      // Bytes copied before this point stay written and counted in unread_.
      if (next == nullptr) return E_OUTOFMEMORY;
      write_ = next;
      writePosition_ = 0;
    }
    ULONGLONG room = chunkSize_ - writePosition_;
    // Example: chunk size 256, write position 250, 20 bytes: 6 go here, 14 into the next chunk.
    auto step = static_cast<ULONG>(room < length - done ? room : length - done);
    std::memcpy(write_->Data + writePosition_, bytes + done, step);
    writePosition_ += step;
    unread_ += step;
    done += step;
  }
  return 0;
}

ULONG ChunkedBuffer::Read(UCHAR* buffer, ULONG length) {
  QueuedSpinLockHold hold(lock_);
  ULONG done = 0;
  while (done < length && first_ != nullptr) {
    const bool lastWritten = first_ == write_;
    // In the chunk being written reading stops at the write position; in an earlier chunk it runs
    // to the chunk's end.
    ULONGLONG end = lastWritten ? writePosition_ : chunkSize_;
    ULONGLONG available = end - readPosition_;
    auto step = static_cast<ULONG>(available < length - done ? available : length - done);
    std::memcpy(buffer + done, first_->Data + readPosition_, step);
    readPosition_ += step;
    unread_ -= step;
    done += step;
    // The read stops at the write point, or when `length` was met inside the chunk.
    if (lastWritten || readPosition_ < chunkSize_) break;
    // A chunk read to its end goes behind the spares, to be written again.
    Chunk* spent = first_;
    first_ = spent->Next;
    spent->Next = nullptr;
    last_->Next = spent;
    last_ = spent;
    readPosition_ = 0;
  }
  return done;
}

bool ChunkedBuffer::IsDrained() {
  QueuedSpinLockHold hold(lock_);
  return unread_ == 0;
}

ULONGLONG ChunkedBuffer::UnreadBytes() {
  QueuedSpinLockHold hold(lock_);
  return unread_;
}

SysExBuffer* SysExBuffer::Create() {
  auto* buffer = new (NonPagedPoolNx, RecordTag) SysExBuffer();
  if (buffer == nullptr) return nullptr;
  // A buffer that cannot get its first chunks is deleted with any it did get.
  if (!buffer->Reserve(InitialChunks)) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

LONG SysExBuffer::Write(const UCHAR* bytes, ULONG length) {
  LONG result = ChunkedBuffer::Write(bytes, length);
  // Only the last byte of this write counts: an F7 earlier in the same write does not mark it
  // complete.
  if (result == 0 && length != 0 && bytes[length - 1] == EndOfExclusive) writeComplete_ = true;
  return result;
}

ULONG SysExBuffer::Read(UCHAR* buffer, ULONG length) {
  ULONG read = ChunkedBuffer::Read(buffer, length);
  // As for writes, only the last byte copied out is checked.
  if (read != 0 && buffer[read - 1] == EndOfExclusive) readComplete_ = true;
  return read;
}

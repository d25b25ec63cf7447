/*
 * Queues the MIDI bytes that writers send to one render port and turns them back into USB-MIDI
 * packets, one per NextPacket call. QueueBytes first makes a dry pass (RecordsFor) to check the
 * port and writer record limits, then parses for real. Real-time bytes and messages go into two
 * time-ordered lists. A SysEx keeps no copy of its data: it holds pieces that point into the
 * writer's buffers, and each piece is handed back with ReleaseData once it has been read. A
 * message still open at the end of a block is kept in the writer's parse state and goes on with
 * its next block. Every member works under `lock_`.
 */
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"

#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Device/Streaming/Usb/UsbMidiTransport.h"

namespace {

// packet[0] only carries a code index number (0 to 15), so this value cannot be taken for one.
constexpr UCHAR NoPacket = 0xFF;
constexpr UCHAR SingleByteCodeIndex = 0x0F;

// Bytes that belong in a SysEx's packets. A piece may span real-time bytes, and this test skips
// them.
bool IsSysExByte(UCHAR b) { return b < 0x80 || b == 0xF0 || b == 0xF7; }

// These status bytes carry one data byte: program change and channel pressure (C0 to DF), F1 and
// F3.
bool IsTwoByteMessage(UCHAR status) { return (status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3; }

// The code index number of a complete message of `status`; 0 for the undefined system common bytes.
UCHAR CodeIndexOf(UCHAR status) {
  // For channel messages the code index number is the status's high nibble, e.g. 0x93 gives 0x9.
  if (status < 0xF0) return static_cast<UCHAR>(status >> 4);
  if (status == 0xF2) return 0x3;
  if (status == 0xF1 || status == 0xF3) return 0x2;
  // F4 and F5 land here. F0, F6 and F7 never reach this function because ParseMessage handles them
  // first.
  return 0;
}

}  // namespace

UsbMidiPortQueue::UsbMidiPortQueue(MidiPortManager& owner, MidiEventPools& pools) : owner_(owner), pools_(pools) {
  KeInitializeSpinLock(&lock_);
}

UsbMidiPortQueue::~UsbMidiPortQueue() {
  // `inProgress_` points into `messages_`, so it is cleared before the lists are emptied.
  QueuedSpinLockHold hold(lock_);
  inProgress_ = nullptr;
  for (TimeList* list : {&messages_, &realtime_}) {
    while (list->Earliest != nullptr) {
      MidiEvent* event = list->Earliest;
      Unlink(*list, event);
      FreeEvent(event);
    }
  }
}

RenderPortQueue* UsbMidiPortQueueFactory::CreateRenderPortQueue(MidiPortManager& owner, ULONG port) {
  // Ports at or past the transport's cable count, and owners without event pools, get no queue.
  if (port >= UsbMidiTransport::Cables) return nullptr;
  MidiEventPools* pools = owner.EventPools();
  if (pools == nullptr) return nullptr;
  return new (NonPagedPoolNx, RenderQueueTag) UsbMidiPortQueue(owner, *pools);
}

// ---- events ----

MidiEvent* UsbMidiPortQueue::NewEvent(LONGLONG time, MidiWriter* writer, MidiParseState* writerState) {
  MidiEvent* event = pools_.Events.Take();
  // An empty pool gives null; the caller stops parsing there.
  if (event == nullptr) return nullptr;
  event->Time = time;
  event->State = StateEmpty;
  event->Writer = writer;
  // Each event is one record, for the port and for its writer if that writer has a parse state.
  ++records_;
  if (writerState != nullptr) ++writerState->Records;
  return event;
}

void UsbMidiPortQueue::Uncount(MidiWriter* writer, ULONG count) {
  // A writer without a parse state (null or already removed) only changes the port count.
  records_ -= count;
  MidiParseState* state = owner_.GetWriterParseState(writer);
  if (state != nullptr) state->Records -= count;
}

void UsbMidiPortQueue::FreeEvent(MidiEvent* event) {
  // The event itself is one record, and each piece it still holds adds another.
  ULONG records = 1;
  while (event->Pieces != nullptr) {
    SysExPiece* piece = event->Pieces;
    event->Pieces = piece->Next;
    // Each piece's block goes back to its writer; this balances AddDataReferences in QueueBytes.
    owner_.ReleaseData(event->Writer, const_cast<UCHAR*>(piece->Data));
    pools_.Pieces.Give(piece);
    ++records;
  }
  records_ -= records;
  if (MidiParseState* state = owner_.GetWriterParseState(event->Writer); state != nullptr) {
    state->Records -= records;
    // The writer's state must not keep pointing at an event that goes back to the pool.
    if (state->UnfinishedEvent == event) state->UnfinishedEvent = nullptr;
  }
  pools_.Events.Give(event);
}

void UsbMidiPortQueue::ReleaseSentPieces(MidiEvent& event) {
  ULONG released = 0;
  // Pieces are released strictly from the front, stopping at the first one that still has unread
  // bytes.
  while (event.Pieces != nullptr && event.Pieces->Read >= event.Pieces->End) {
    SysExPiece* piece = event.Pieces;
    event.Pieces = piece->Next;
    // With no pieces left, ScanSysEx must start a new chain instead of growing a released piece.
    if (event.Pieces == nullptr) event.LastPiece = nullptr;
    owner_.ReleaseData(event.Writer, const_cast<UCHAR*>(piece->Data));
    pools_.Pieces.Give(piece);
    ++released;
  }
  if (released != 0) Uncount(event.Writer, released);
}

ULONG UsbMidiPortQueue::WaitingSysExBytes(const MidiEvent& event) {
  ULONG waiting = 0;
  for (const SysExPiece* piece = event.Pieces; piece != nullptr; piece = piece->Next) {
    for (ULONGLONG i = piece->Read; i < piece->End; ++i) waiting += IsSysExByte(piece->Data[i]) ? 1 : 0;
  }
  return waiting;
}

// ---- the time lists ----

void UsbMidiPortQueue::Unlink(TimeList& list, MidiEvent* event) {
  // This guard lets callers unlink an event that may already be off its list, such as the writer's
  // unfinished event in QueueBytes.
  if (!event->Linked) return;
  (event->Earlier != nullptr ? event->Earlier->Later : list.Earliest) = event->Later;
  (event->Later != nullptr ? event->Later->Earlier : list.Latest) = event->Earlier;
  event->Earlier = event->Later = nullptr;
  event->Linked = false;
}

void UsbMidiPortQueue::Insert(MidiEvent* event) {
  // The walk from the latest event back keeps equal times stable: with times 5, 7, 7, a new 7 goes
  // after the second 7.
  TimeList& list = ListOf(*event);
  // After every event of the same or an earlier time: a writer's messages keep their order.
  MidiEvent* before = list.Latest;
  while (before != nullptr && before->Time > event->Time) before = before->Earlier;
  event->Earlier = before;
  event->Later = before != nullptr ? before->Later : list.Earliest;
  (event->Later != nullptr ? event->Later->Earlier : list.Latest) = event;
  (before != nullptr ? before->Later : list.Earliest) = event;
  event->Linked = true;
  // Only a new earliest event can bring the next send time forward.
  if (list.Earliest == event) owner_.NotifyOutputQueued();
}

// ---- parsing ----

LONG UsbMidiPortQueue::ScanSysEx(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position, bool opening,
                                 LONG* newPieces, bool dry) {
  // Answers 1 when the block ended or a real-time byte came with the SysEx still open, 0 after a
  // consumed F7, and -1 at another status byte, which is left unconsumed for the caller.
  const ULONG start = *position;
  ULONG pos = start;
  // Only the F0 that opens the message belongs to it: any later F0 ends it as other status bytes do.
  if (opening) ++pos;
  LONG answer = 1;
  while (pos < length) {
    const UCHAR b = bytes[pos];
    // A real-time byte does not end the SysEx; it is left for the caller to queue on its own.
    if (b >= 0xF8) break;
    if (b == 0xF7) {
      ++pos;
      event.State = static_cast<UCHAR>(event.State & ~StateSysExOpen);
      answer = 0;
      break;
    }
    if (b >= 0x80) {
      event.State = static_cast<UCHAR>(event.State & ~StateSysExOpen);
      answer = -1;
      break;
    }
    ++pos;
  }
  *position = pos;
  // When no byte was scanned, no piece is needed.
  if (pos == start) return answer;
  // A SysEx set aside for a real-time byte of the same block goes on in the same piece, which then
  // spans the real-time byte; BuildPacket skips it.
  SysExPiece* piece = event.LastPiece;
  // A new piece is needed unless the last one lies in this same block and ends at or before
  // `start`. Dry runs only count the pieces they would take and never touch the pool.
  if (piece == nullptr || piece->Data != bytes || piece->End > start) {
    if (dry) {
      ++*newPieces;
      return answer;
    }
    // Running out of pieces ends the SysEx with what it has, and the rest of the block is dropped.
    piece = pools_.Pieces.Take();
    if (piece == nullptr) {
      // Without memory the message ends with what it has and the rest of the block is lost.
      event.State = static_cast<UCHAR>(event.State & ~StateSysExOpen);
      *position = length;
      return -1;
    }
    piece->Data = bytes;
    piece->Start = piece->Read = start;
    (event.LastPiece != nullptr ? event.LastPiece->Next : event.Pieces) = piece;
    event.LastPiece = piece;
    ++*newPieces;
  }
  if (dry) return answer;
  piece->End = pos;
  // New bytes have arrived, so HasStalled starts its timer over.
  event.Waiting = false;
  return answer;
}

LONG UsbMidiPortQueue::ParseMessage(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position,
                                    MidiParseState& state, LONG* newPieces, bool dry) {
  // Answers 0 when `event` holds a complete message (its State is then the code index number), 1
  // when the block ended or a real-time byte comes next, and -1 when a status byte cut the
  // message; that byte is not consumed.
  while (*position < length) {
    const UCHAR b = bytes[*position];
    if (b >= 0xF8) return 1;  // real-time: an event of its own, this one goes on after it
    if (IsSysEx(event)) return ScanSysEx(event, bytes, length, position, false, newPieces, dry);
    switch (event.State) {
      case StateEmpty:
        if (b < 0x80) {
          // Under running status a data byte starts a message without being consumed; `continue`
          // then reads it again as the first data byte.
          if (state.RunningStatus != 0) {
            event.Bytes[0] = state.RunningStatus;
            event.State = StateFirstData;
            continue;
          }
          // A data byte with no running status goes out alone, as a single-byte packet.
          event.Bytes[0] = b;
          event.State = SingleByteCodeIndex;
          ++*position;
          return 0;
        }
        // Channel status bytes set running status, and system common bytes clear it.
        state.RunningStatus = b < 0xF0 ? b : 0;
        if (b == 0xF0) {
          // The F0 is the first byte of the SysEx's first piece.
          event.State = StateSysEx | StateSysExOpen;
          return ScanSysEx(event, bytes, length, position, true, newPieces, dry);
        }
        ++*position;
        event.Bytes[0] = b;
        if (b == 0xF6) {
          // F6 is a complete one-byte system common message, with code index number 0x5.
          event.State = 0x5;
          return 0;
        }
        // F1 to F5 wait for data here, while a stray F7 enters StateLoneEnd. F4 and F5 take two
        // data bytes and then are discarded.
        event.State = b == 0xF7 ? StateLoneEnd : StateFirstData;
        break;
      case StateFirstData:
        // The message is cut; the caller frees it and parses this status byte afresh.
        if (b >= 0x80) return -1;
        event.Bytes[1] = b;
        ++*position;
        if (IsTwoByteMessage(event.Bytes[0])) {
          event.State = CodeIndexOf(event.Bytes[0]);
          return 0;
        }
        event.State = StateSecondData;
        break;
      case StateSecondData: {
        if (b >= 0x80) return -1;
        event.Bytes[2] = b;
        ++*position;
        const UCHAR codeIndex = CodeIndexOf(event.Bytes[0]);
        if (codeIndex != 0) {
          event.State = codeIndex;
          return 0;
        }
        // 0xF4 and 0xF5 have no packet: the event starts over.
        event.State = StateEmpty;
        event.Bytes[0] = event.Bytes[1] = event.Bytes[2] = 0;
        break;
      }
      default:  // a lone F7 swallows data bytes until the next status byte
        if (b >= 0x80) return -1;
        ++*position;
        break;
    }
  }
  return 1;
}

ULONG UsbMidiPortQueue::RecordsFor(const UCHAR* bytes, ULONG length, const MidiParseState& writerState) {
  // Works on copies of the writer's state and unfinished event so the count changes nothing. For
  // 90 40 7F F8 80 40 it gives 3: two message events and one real-time byte.
  MidiParseState state = writerState;
  MidiEvent event{};
  bool open = state.UnfinishedEvent != nullptr;
  if (open) event = *state.UnfinishedEvent;
  ULONG events = 0;
  LONG pieces = 0;
  ULONG position = 0;
  while (position < length) {
    if (bytes[position] >= 0xF8) {
      ++events;
      ++position;
      continue;
    }
    if (!open) {
      event = MidiEvent{};
      event.State = StateEmpty;
      open = true;
      ++events;
    }
    if (ParseMessage(event, bytes, length, &position, state, &pieces, true) <= 0) open = false;
  }
  return events + static_cast<ULONG>(pieces);
}

LONG UsbMidiPortQueue::QueueBytes(LONGLONG time, const UCHAR* bytes, ULONG length, MidiWriter* writer) {
  QueuedSpinLockHold hold(lock_);
  MidiParseState* writerState = owner_.GetWriterParseState(writer);
  MidiParseState unlisted{};
  MidiParseState& state = writerState != nullptr ? *writerState : unlisted;
  // A block is taken whole or not at all, so a refused client may send it again as it was.
  const ULONG records = RecordsFor(bytes, length, state);
  // This subtraction form cannot overflow. When refused, nothing has been parsed or changed yet.
  if (records > MaxPortRecords - records_ || records > MaxWriterRecords - state.Records) return E_OUTOFMEMORY;
  MidiEvent* open = state.UnfinishedEvent;
  state.UnfinishedEvent = nullptr;
  // The unfinished event comes off the list while it grows and is reinserted, still with its first
  // time, by `ready`.
  if (open != nullptr) Unlink(messages_, open);

  // Ready events in the order they were made; the walk keeps them unlinked until the end.
  MidiEvent* readyFirst = nullptr;
  MidiEvent* readyLast = nullptr;
  // Ready events are chained through `Later` and inserted only after the walk.
  auto ready = [&](MidiEvent* event) {
    event->Later = nullptr;
    (readyLast != nullptr ? readyLast->Later : readyFirst) = event;
    readyLast = event;
  };
  LONG newPieces = 0;
  ULONG position = 0;
  while (position < length) {
    const UCHAR b = bytes[position];
    if (b >= 0xF8) {
      // Every real-time byte goes at once, the undefined 0xF9 and 0xFD too; the open message waits.
      MidiEvent* realtime = NewEvent(time, writer, writerState);
      // When the event pool is empty, the rest of the block is dropped.
      if (realtime == nullptr) break;
      realtime->State = SingleByteCodeIndex;
      realtime->Bytes[0] = b;
      ++position;
      ready(realtime);
      continue;
    }
    if (open == nullptr) {
      open = NewEvent(time, writer, writerState);
      if (open == nullptr) break;
    }
    const LONG parsed = ParseMessage(*open, bytes, length, &position, state, &newPieces, false);
    // A cut SysEx still sends what it holds, and may be the one in progress: it is never freed here.
    if (parsed == 0 || (parsed < 0 && IsSysEx(*open))) {
      ready(open);
      open = nullptr;
    } else if (parsed < 0) {
      // A cut non-SysEx message carries nothing to send. The status byte that cut it is parsed on
      // the next turn of the loop.
      FreeEvent(open);
      open = nullptr;
    }
  }
  // ScanSysEx only counts new pieces, so their records are added here in one step.
  records_ += static_cast<ULONG>(newPieces);
  if (writerState != nullptr) writerState->Records += static_cast<ULONG>(newPieces);
  if (open != nullptr) {
    // An event that holds nothing, such as one reset after F4 or F5, is not kept.
    if (open->State == StateEmpty) {
      FreeEvent(open);
    } else {
      // Fully read pieces are released before the event waits for the writer's next block.
      ReleaseSentPieces(*open);
      if (writerState != nullptr) {
        writerState->UnfinishedEvent = open;
      } else if (IsOpenSysEx(*open)) {
        // Nobody continues it: it ends with what it has.
        open->State = static_cast<UCHAR>(open->State & ~StateSysExOpen);
      }
      // Even an unfinished event is queued, so a SysEx can start sending before its end arrives.
      ready(open);
    }
  }
  // Each new piece holds one reference on the writer's block, given back by ReleaseData when that
  // piece goes.
  if (newPieces > 0) owner_.AddDataReferences(writer, newPieces, const_cast<UCHAR*>(bytes));
  while (readyFirst != nullptr) {
    MidiEvent* event = readyFirst;
    readyFirst = event->Later;
    Insert(event);
  }
  // Answers 1 when pieces now point into `bytes`, and 0 when nothing of the block is held.
  return newPieces > 0 ? 1 : 0;
}

// ---- sending ----

LONG UsbMidiPortQueue::BuildPacket(MidiEvent& event, UCHAR packet[4]) {
  packet[0] = NoPacket;
  if (!IsSysEx(event)) {
    // An unfinished plain message builds nothing yet and answers 1.
    if (!IsComplete(event)) return 1;
    packet[0] = event.State;
    packet[1] = event.Bytes[0];
    packet[2] = event.Bytes[1];
    packet[3] = event.Bytes[2];
    return 0;
  }
  const bool open = IsOpenSysEx(event);
  // The low bits of State hold up to two SysEx bytes already moved into `Bytes`.
  ULONG held = event.State & StateSysExHeldMask;
  const ULONG waiting = WaitingSysExBytes(event);
  // An open SysEx only sends full 3-byte packets, because fewer bytes would mean the end packet.
  if (open && held + waiting < 3) return 1;
  UCHAR out[3] = {};
  ULONG count = 0;
  for (; count < held; ++count) out[count] = event.Bytes[count];
  ULONG left = waiting;
  auto take = [&]() {
    for (SysExPiece* piece = event.Pieces; piece != nullptr; piece = piece->Next) {
      while (piece->Read < piece->End) {
        const UCHAR b = piece->Data[piece->Read++];
        if (IsSysExByte(b)) {
          --left;
          return b;
        }
      }
    }
    return static_cast<UCHAR>(0);
  };
  while (count < 3 && left > 0) out[count++] = take();
  held = 0;
  // Example: 0 held and 5 waiting gives a packet of 3, with 2 moved into `Bytes`. If the SysEx is
  // closed, the next call sends them with code index number 0x6.
  if (count == 3 && left > 0 && left < 3) {
    // A tail of one or two bytes moves into the event, so the pieces can go back to the writer.
    while (left > 0) event.Bytes[held++] = take();
  }
  ReleaseSentPieces(event);
  event.State = static_cast<UCHAR>(StateSysEx | (open ? StateSysExOpen : 0) | held);
  // A closed SysEx with no bytes left is finished without a packet.
  if (count == 0) return 0;
  packet[1] = out[0];
  packet[2] = out[1];
  packet[3] = out[2];
  // Code index number 0x4 marks a SysEx that continues after these 3 bytes.
  if (count == 3 && (open || held + left > 0)) {
    packet[0] = 0x4;
    return 1;
  }
  // These are the end packets: 0x7, 0x6 and 0x5 carry 3, 2 and 1 bytes.
  packet[0] = static_cast<UCHAR>(count == 3 ? 0x7 : count == 2 ? 0x6 : 0x5);
  return 0;
}

bool UsbMidiPortQueue::HasStalled(MidiEvent& event, LONGLONG now) {
  // The first call with no new bytes starts the clock; a later call reports a stall after
  // SysExStallLimit.
  if (!event.Waiting) {
    event.Waiting = true;
    event.WaitingSince = now;
    return false;
  }
  return now - event.WaitingSince >= SysExStallLimit;
}

void UsbMidiPortQueue::EndStalledSysEx(MidiEvent& event) {
  // This is only reached when BuildPacket built nothing for an open SysEx, so fewer than three
  // bytes wait, and with the added F7 they still fit in `Bytes`.
  ULONG held = event.State & StateSysExHeldMask;
  for (SysExPiece* piece = event.Pieces; piece != nullptr; piece = piece->Next) {
    for (; piece->Read < piece->End; ++piece->Read) {
      if (IsSysExByte(piece->Data[piece->Read])) event.Bytes[held++] = piece->Data[piece->Read];
    }
  }
  event.Bytes[held++] = 0xF7;
  ReleaseSentPieces(event);
  event.State = static_cast<UCHAR>(StateSysEx | held);
}

void UsbMidiPortQueue::FinishInProgress() {
  MidiEvent* event = inProgress_;
  inProgress_ = nullptr;
  MidiParseState* state = owner_.GetWriterParseState(event->Writer);
  // The writer still continues this message. It stays queued as a lone F7, so the data bytes of
  // that writer's next block are swallowed until a status byte.
  if (state != nullptr && state->UnfinishedEvent == event) {
    event->State = StateLoneEnd;
    event->Bytes[0] = 0xF7;
    return;
  }
  Unlink(messages_, event);
  FreeEvent(event);
}

MidiEvent* UsbMidiPortQueue::EarliestSendable(MidiEvent* from) const {
  for (MidiEvent* event = from; event != nullptr; event = event->Later) {
    // An unfinished plain message is passed over, so later events may go before it.
    if (IsComplete(*event) || event->Pieces != nullptr || IsSysEx(*event)) return event;
  }
  return nullptr;
}

void UsbMidiPortQueue::TakeDelay(LONGLONG time, LONGLONG now, LONGLONG* delay) {
  // A time already past gives a delay of 0, and the smallest delay seen is kept.
  const LONGLONG until = time > now ? time - now : 0;
  if (*delay == NothingWaits || until < *delay) *delay = until;
}

LONG UsbMidiPortQueue::NextPacket(LONGLONG now, UCHAR packet[4], LONGLONG* delay) {
  QueuedSpinLockHold hold(lock_);
  packet[0] = NoPacket;
  *delay = NothingWaits;
  bool realtimeSent = false;
  // Real-time events go first, one packet per call, even between the packets of a SysEx.
  if (MidiEvent* event = realtime_.Earliest; event != nullptr) {
    if (event->Time <= now) {
      BuildPacket(*event, packet);
      Unlink(realtime_, event);
      FreeEvent(event);
      realtimeSent = true;
      if (realtime_.Earliest != nullptr) TakeDelay(realtime_.Earliest->Time, now, delay);
    } else {
      *delay = event->Time - now;
    }
  }
  if (realtimeSent) {
    if (inProgress_ != nullptr) {
      // The SysEx in progress can go again at once if three bytes are ready; otherwise the caller
      // waits 1.
      const LONGLONG wait = (inProgress_->State & StateSysExHeldMask) + WaitingSysExBytes(*inProgress_) >= 3 ? 0 : 1;
      if (wait < *delay) *delay = wait;
    } else if (MidiEvent* next = EarliestSendable(messages_.Earliest); next != nullptr) {
      TakeDelay(next->Time, now, delay);
    }
    return 0;
  }
  // Once started, a SysEx sends all its packets before any other message.
  if (inProgress_ != nullptr) {
    MidiEvent* event = inProgress_;
    LONG more = BuildPacket(*event, packet);
    if (packet[0] != NoPacket) {
      event->Waiting = false;
    } else if (more != 0 && HasStalled(*event, now)) {
      EndStalledSysEx(*event);
      more = BuildPacket(*event, packet);
    }
    if (more == 0) {
      FinishInProgress();
    } else {
      const ULONG waiting = (event->State & StateSysExHeldMask) + WaitingSysExBytes(*event);
      *delay = packet[0] != NoPacket && (!IsOpenSysEx(*event) || waiting >= 3) ? 0 : 1;
    }
    return 0;
  }
  MidiEvent* event = EarliestSendable(messages_.Earliest);
  if (event == nullptr) return 0;
  if (event->Time > now) {
    TakeDelay(event->Time, now, delay);
    return 0;
  }
  if (!IsSysEx(*event)) {
    BuildPacket(*event, packet);
    Unlink(messages_, event);
    FreeEvent(event);
    if (MidiEvent* next = EarliestSendable(messages_.Earliest); next != nullptr) TakeDelay(next->Time, now, delay);
    return 0;
  }
  if (BuildPacket(*event, packet) == 0) {
    // `after` is found before Unlink clears `Later`.
    MidiEvent* after = EarliestSendable(event->Later);
    Unlink(messages_, event);
    FreeEvent(event);
    if (after != nullptr) TakeDelay(after->Time, now, delay);
    return 0;
  }
  inProgress_ = event;
  *delay = 0;
  return 0;
}

// ---- removal ----

void UsbMidiPortQueue::DropWhere(bool (*matches)(const MidiEvent&, MidiWriter*), MidiWriter* writer) {
  QueuedSpinLockHold hold(lock_);
  for (MidiEvent* event = messages_.Earliest; event != nullptr;) {
    // `Later` is saved before Unlink clears it. Only `messages_` is scanned; the real-time list is
    // left alone.
    MidiEvent* later = event->Later;
    if (matches(*event, writer)) {
      // Dropping the SysEx in progress lets NextPacket pick the next event.
      if (inProgress_ == event) inProgress_ = nullptr;
      Unlink(messages_, event);
      FreeEvent(event);
    }
    event = later;
  }
}

void UsbMidiPortQueue::RemoveWriter(MidiWriter* writer) {
  DropWhere([](const MidiEvent& event, MidiWriter* w) { return event.Writer == w && !IsComplete(event); }, writer);
  // The complete messages left go out as nobody's: a writer made later at the same address must not
  // be charged for them.
  QueuedSpinLockHold hold(lock_);
  ULONG disowned = 0;
  for (TimeList* list : {&messages_, &realtime_}) {
    for (MidiEvent* event = list->Earliest; event != nullptr; event = event->Later) {
      if (event->Writer != writer) continue;
      event->Writer = nullptr;
      ++disowned;
    }
  }
  MidiParseState* state = owner_.GetWriterParseState(writer);
  // These events stay queued and keep their port records, while the writer's own count loses them.
  if (state != nullptr) state->Records -= disowned;
}

void UsbMidiPortQueue::DropSysExMessages() {
  // Matches every message that still holds pieces, that is, whose data points into a writer's
  // buffer.
  DropWhere([](const MidiEvent& event, MidiWriter*) { return event.Pieces != nullptr; }, nullptr);
}

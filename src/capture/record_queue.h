// The hand-over between the main loop and a writer thread of the recordings: a bounded FIFO
// of entries, each a command (with a small payload) or a block of fixed size (a movie frame,
// a captured sound buffer), handled by the writer's own thread one at a time, in the order
// they were put in. The blocks' room is allocated once (Reserve, when the first recording
// starts), so handing over allocates nothing; when every block is taken a block is refused
// rather than waited for: the main loop never waits on a disk or a codec.
#pragma once
#include <cstdint>
#include <mutex>

#include "common/worker.h"

constexpr uint32_t RecordPayloadBytes = 384;  // a file's base name and a codec choice (64-bit too)
constexpr int32_t RecordCommandSlots = 64;    // commands queued besides the blocks, at most

struct RecordEntry {
  int32_t kind = 0;        // the caller's meaning
  uint32_t value = 0;      // the caller's: a frame number, a count
  const uint8_t* block = nullptr;  // a block's bytes; nullptr for a command
  uint8_t payload[RecordPayloadBytes] = {};  // a command's
};

class RecordQueue {
 public:
  // Runs on the writer thread, one entry at a time; the block is the writer's until it returns.
  using Handler = void (*)(void* context, const RecordEntry& entry);

  ~RecordQueue();

  // Starts the writer thread. False with why (nothing runs) when it cannot be made or
  // already runs.
  bool Start(Handler handler, void* context, ErrorReason& why);
  // Every entry put in before this is handled, then the thread ends; puts are refused from
  // then on until the next Start. The room stays for the next Start.
  void Stop();

  // Room for `blocks` blocks of `blockBytes` each. Made by the first call; later calls keep
  // it (true when it is at least as large). False when it cannot be allocated.
  bool Reserve(int32_t blocks, uint32_t blockBytes);

  // The main thread's side. BeginBlock gives the room of the next block, or nullptr when
  // every block is queued (or there is no room, or no writer): the caller fills it and
  // queues it with CommitBlock, or leaves it (the next BeginBlock gives the same room).
  uint8_t* BeginBlock();
  void CommitBlock(int32_t kind, uint32_t value);
  // A command with up to RecordPayloadBytes of payload; false when RecordCommandSlots
  // commands wait already, or no writer runs.
  bool PostCommand(int32_t kind, uint32_t value, const void* payload = nullptr,
                   uint32_t payloadBytes = 0);

  bool Running();  // between Start and Stop
  int32_t QueuedBlocks();
  int32_t BlockCapacity();

  Worker worker;  // the writer thread (public for a test that makes its start fail)

 private:
  static void Run(void* self);
  bool TakeNext(RecordEntry& entry, bool& block);
  void Finished(bool block);

  struct Queued {
    int32_t kind;
    uint32_t value;
    uint64_t order;  // put in before every entry of a higher order
  };
  struct QueuedCommand {
    Queued head;
    uint8_t payload[RecordPayloadBytes];
  };

  std::mutex lock_;
  // Guarded by lock_ (the room's bytes are not: a block belongs to the main thread until it
  // is committed, then to the writer until it has been handled). Written by the main thread
  // (puts, Reserve, Start, Stop) and the writer (taking and finishing entries).
  uint8_t* room_ = nullptr;        // made by Reserve, freed by the destructor
  Queued* blocks_ = nullptr;       // a ring of blockSlots_, beside the room
  uint32_t blockBytes_ = 0;
  int32_t blockSlots_ = 0;
  int32_t blockHead_ = 0;          // the oldest block queued or being handled
  int32_t blockCount_ = 0;         // blocks queued or being handled
  int32_t blocksTaken_ = 0;        // of them, taken by the writer (at most 1)
  QueuedCommand commands_[RecordCommandSlots];  // a ring
  int32_t commandHead_ = 0;
  int32_t commandCount_ = 0;
  uint64_t nextOrder_ = 0;
  bool running_ = false;           // puts are taken; cleared by Stop
  Handler handler_ = nullptr;
  void* context_ = nullptr;
};

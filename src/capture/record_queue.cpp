#include "capture/record_queue.h"

#include <cstring>
#include <new>

RecordQueue::~RecordQueue() {
  Stop();
  delete[] room_;
  delete[] blocks_;
}

bool RecordQueue::Start(Handler handler, void* context, ErrorReason& why) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) {
      why = {"Quovix", 0, 0};
      return false;
    }
    handler_ = handler;
    context_ = context;
    running_ = true;
  }
  if (worker.Start(Run, this, why)) return true;
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  return false;
}

void RecordQueue::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  worker.Stop();  // the writer handles what is queued, then ends
}

bool RecordQueue::Reserve(int32_t blocks, uint32_t blockBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (room_) return blocks <= blockSlots_ && blockBytes <= blockBytes_;
  if (blocks <= 0 || blockBytes == 0) return false;
  room_ = new (std::nothrow) uint8_t[size_t(blocks) * blockBytes];
  blocks_ = new (std::nothrow) Queued[size_t(blocks)];
  if (!room_ || !blocks_) {
    delete[] room_;
    delete[] blocks_;
    room_ = nullptr;
    blocks_ = nullptr;
    return false;
  }
  blockSlots_ = blocks;
  blockBytes_ = blockBytes;
  blockHead_ = 0;
  blockCount_ = 0;
  return true;
}

uint8_t* RecordQueue::BeginBlock() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!running_ || !room_ || blockCount_ == blockSlots_) return nullptr;
  return room_ + size_t((blockHead_ + blockCount_) % blockSlots_) * blockBytes_;
}

void RecordQueue::CommitBlock(int32_t kind, uint32_t value) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_ || !room_ || blockCount_ == blockSlots_) return;
    blocks_[(blockHead_ + blockCount_) % blockSlots_] = {kind, value, nextOrder_++};
    blockCount_++;
  }
  worker.Wake();
}

bool RecordQueue::PostCommand(int32_t kind, uint32_t value, const void* payload,
                              uint32_t payloadBytes) {
  if (payloadBytes > RecordPayloadBytes) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_ || commandCount_ == RecordCommandSlots) return false;
    QueuedCommand& c = commands_[(commandHead_ + commandCount_) % RecordCommandSlots];
    c.head = {kind, value, nextOrder_++};
    std::memset(c.payload, 0, sizeof c.payload);
    if (payloadBytes > 0) std::memcpy(c.payload, payload, payloadBytes);
    commandCount_++;
  }
  worker.Wake();
  return true;
}

bool RecordQueue::Running() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

int32_t RecordQueue::QueuedBlocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return blockCount_;
}

int32_t RecordQueue::BlockCapacity() {
  std::lock_guard<std::mutex> hold(lock_);
  return blockSlots_;
}

// The oldest entry put in, block or command; false when none waits.
bool RecordQueue::TakeNext(RecordEntry& entry, bool& block) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool blockWaits = blockCount_ > blocksTaken_;
  if (!blockWaits && commandCount_ == 0) return false;
  block = blockWaits &&
          (commandCount_ == 0 || blocks_[blockHead_].order < commands_[commandHead_].head.order);
  if (block) {
    const Queued& q = blocks_[blockHead_];
    entry.kind = q.kind;
    entry.value = q.value;
    entry.block = room_ + size_t(blockHead_) * blockBytes_;
    blocksTaken_ = 1;
  } else {
    const QueuedCommand& c = commands_[commandHead_];
    entry.kind = c.head.kind;
    entry.value = c.head.value;
    entry.block = nullptr;
    std::memcpy(entry.payload, c.payload, sizeof entry.payload);
    commandHead_ = (commandHead_ + 1) % RecordCommandSlots;
    commandCount_--;
  }
  return true;
}

// The block's room is free for the main thread only once it has been handled.
void RecordQueue::Finished(bool block) {
  if (!block) return;
  std::lock_guard<std::mutex> hold(lock_);
  blockHead_ = (blockHead_ + 1) % blockSlots_;
  blockCount_--;
  blocksTaken_ = 0;
}

void RecordQueue::Run(void* self) {
  RecordQueue& q = *static_cast<RecordQueue*>(self);
  RecordEntry entry;
  bool block = false;
  for (;;) {
    if (q.TakeNext(entry, block)) {
      q.handler_(q.context_, entry);
      q.Finished(block);
      continue;
    }
    if (q.worker.Wait()) continue;
    // Stopped: puts are refused now; what was put in before is handled, then the thread ends.
    while (q.TakeNext(entry, block)) {
      q.handler_(q.context_, entry);
      q.Finished(block);
    }
    return;
  }
}

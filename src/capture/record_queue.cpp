#include "capture/record_queue.h"

#include <cstring>
#include <new>
#include <system_error>

RecordQueue::~RecordQueue() {
  Stop();
  delete[] room_;
  delete[] blocks_;
}

bool RecordQueue::Start(Handler handler, void* context) {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ || thread_.joinable()) return false;
  handler_ = handler;
  context_ = context;
  running_ = true;
  try {
    thread_ = std::thread(&RecordQueue::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void RecordQueue::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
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
  wake_.notify_one();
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
  wake_.notify_one();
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

void RecordQueue::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  RecordEntry entry;
  for (;;) {
    const auto waiting = [&] { return commandCount_ > 0 || blockCount_ > blocksTaken_; };
    wake_.wait(hold, [&] { return !running_ || waiting(); });
    if (!waiting()) return;  // stopped, and everything put in before has been handled
    const bool block = blockCount_ > blocksTaken_ &&
                       (commandCount_ == 0 ||
                        blocks_[blockHead_].order < commands_[commandHead_].head.order);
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
    hold.unlock();
    handler_(context_, entry);
    hold.lock();
    if (block) {
      // The block's room is free for the main thread only now.
      blockHead_ = (blockHead_ + 1) % blockSlots_;
      blockCount_--;
      blocksTaken_ = 0;
    }
  }
}

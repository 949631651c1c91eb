#pragma once
// The 20 send slots between the packet writers and the SMS link thread.
//
// A slot's mark is 0 when the slot is free. A writer first claims a free slot with a
// compare-and-swap on the slot's claim flag, copies the packet and its length in, and only then
// sets the mark to 0xFFFF with release order: a slot never looks queued before its bytes are
// there, and two writers never share a slot. The link thread reads a slot whose mark it loaded
// with acquire order, counts marks down by one per poll, and frees a slot by storing 0 with
// release order once it is done with the bytes. Only the link thread changes a non-zero mark, and
// a writer only ever fills a slot whose mark is 0.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace omt::codec {

constexpr size_t kSlotCount = 20;
constexpr size_t kSlotBytes = 140;
constexpr uint16_t kSlotQueued = 0xFFFF;

// What the link thread needs of the slots, whoever owns them.
class SendSlots {
 public:
  virtual ~SendSlots() = default;
  // Every slot becomes free (the link is starting).
  virtual void FreeAll() = 0;
  // One poll of the link: every non-zero mark goes down by one. A slot whose mark reaches 0
  // is free again and its packet is dropped.
  virtual void CountDown() = 0;
  // A copy of slot i's bytes (start flag position first) when the slot is marked; false
  // when it is free.
  virtual bool Read(size_t i, std::vector<uint8_t>& packet) const = 0;
  virtual void Free(size_t i) = 0;
};

class SlotTable : public SendSlots {
 public:
  // Any thread: the first free slot in index order takes a copy of the packet. False when all
  // 20 are marked or the packet does not fit a slot; the packet is then lost.
  bool Queue(const uint8_t* packet, size_t length);
  size_t MarkedCount() const;
  uint16_t Mark(size_t i) const { return slots_[i].mark.load(std::memory_order_acquire); }

  void FreeAll() override;
  void CountDown() override;
  bool Read(size_t i, std::vector<uint8_t>& packet) const override;
  void Free(size_t i) override;

 private:
  struct Slot {
    std::atomic<uint16_t> mark{0};
    std::atomic<bool> claimed{false};  // a writer is filling the slot
    uint8_t length = 0;
    uint8_t bytes[kSlotBytes] = {};
  };
  std::array<Slot, kSlotCount> slots_;
};

}  // namespace omt::codec

/*
 * Keeps a fixed table of packet slots that writers and the link thread share: a writer queues a
 * packet into the first free slot, and the link reads and frees slots. CountDown ages each mark,
 * so a packet left unsent frees its slot once its mark reaches zero.
 */
#include "modem/send_slots.h"

#include <algorithm>

namespace omt::modem {

bool SlotTable::Queue(const uint8_t* packet, size_t length) {
  if (length == 0 || length > kSlotBytes) return false;
  std::lock_guard lock(writerMu_);
  for (auto& s : slots_) {
    if (s.mark.load(std::memory_order_acquire) != 0) continue;
    std::copy_n(packet, length, s.bytes);
    s.length = static_cast<uint8_t>(length);
    // The mark is stored last, with release, so a reader whose acquire load sees it nonzero also
    // sees the bytes and length.
    s.mark.store(kSlotQueued, std::memory_order_release);
    return true;
  }
  return false;
}

size_t SlotTable::MarkedCount() const {
  return static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) {
    return s.mark.load(std::memory_order_acquire) != 0;
  }));
}

void SlotTable::FreeAll() {
  for (auto& s : slots_) s.mark.store(0, std::memory_order_release);
}

void SlotTable::CountDown() {
  for (auto& s : slots_) {
    const uint16_t m = s.mark.load(std::memory_order_acquire);
    if (m != 0) s.mark.store(static_cast<uint16_t>(m - 1), std::memory_order_release);
  }
}

bool SlotTable::Read(size_t i, std::vector<uint8_t>& packet) const {
  if (i >= kSlotCount) return false;
  const Slot& s = slots_[i];
  if (s.mark.load(std::memory_order_acquire) == 0) return false;
  packet.assign(s.bytes, s.bytes + s.length);
  return true;
}

void SlotTable::Free(size_t i) {
  if (i < kSlotCount) slots_[i].mark.store(0, std::memory_order_release);
}

}  // namespace omt::modem

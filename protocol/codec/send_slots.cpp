/*
 * Carries out the slot handshake described with SlotTable. Writers claim and fill free slots in
 * Queue, while the link thread counts marks down, reads the slots and frees them.
 */
#include "protocol/codec/send_slots.h"

#include <algorithm>

namespace omt::codec {

bool SlotTable::Queue(const uint8_t* packet, size_t length) {
  if (length == 0 || length > kSlotBytes) return false;
  for (auto& s : slots_) {
    if (s.mark.load(std::memory_order_acquire) != 0) continue;
    bool expected = false;
    if (!s.claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
    // Claimed: no other writer touches the slot; the link thread ignores it while its mark is 0.
    if (s.mark.load(std::memory_order_acquire) != 0) {
      s.claimed.store(false, std::memory_order_release);
      continue;
    }
    std::copy_n(packet, length, s.bytes);
    s.length = static_cast<uint8_t>(length);
    s.mark.store(kSlotQueued, std::memory_order_release);
    s.claimed.store(false, std::memory_order_release);
    return true;
  }
  return false;
}

// This counts both newly queued slots and those already partly counted down.
size_t SlotTable::MarkedCount() const {
  return static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(),
                                           [](const Slot& s) { return s.mark.load(std::memory_order_acquire) != 0; }));
}

void SlotTable::FreeAll() {
  for (auto& s : slots_) s.mark.store(0, std::memory_order_release);
}

void SlotTable::CountDown() {
  for (auto& s : slots_) {
    const uint16_t m = s.mark.load(std::memory_order_acquire);
    // A plain load and store is enough because only the link thread changes a non-zero mark. A
    // queued slot lasts 65535 polls unless it is freed first.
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

}  // namespace omt::codec

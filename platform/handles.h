// Handle tables: slots addressed by an index and a generation. A freed slot is reused with the
// next generation, so a handle kept past its object's end matches nothing instead of reaching
// whatever lives in the slot now. Windows and menus both keep their objects this way.
#pragma once
#include <cstdint>
#include <deque>

namespace plat {

// Generations skip 0 (the null handle) and the two values the special HWND_ constants use, so
// no live handle ever equals one of them.
inline uint32_t HandleNextGeneration(uint32_t gen) {
  ++gen;
  return gen == 0 || gen >= 0xFFFFFFFEu ? 1 : gen;
}

// Takes a free slot (the oldest freed first, else a new one), makes it a fresh Slot marked alive
// with the next generation, and answers its index. The slots are a deque (references to them
// survive growth) of records with the fields gen and alive.
template <typename Slot>
uint32_t HandleSlotTake(std::deque<Slot>& slots, std::deque<uint32_t>& freeSlots) {
  uint32_t index;
  if (!freeSlots.empty()) {
    index = freeSlots.front();
    freeSlots.pop_front();
  } else {
    index = static_cast<uint32_t>(slots.size());
    slots.emplace_back();
  }
  Slot& slot = slots[index];
  const uint32_t gen = HandleNextGeneration(slot.gen);
  slot = Slot{};
  slot.gen = gen;
  slot.alive = true;
  return index;
}

// The live slot a handle names, or nullptr for the null handle, an index past the table or a
// slot that has been freed or reused since.
template <typename Slot, typename Handle>
Slot* HandleSlotFind(std::deque<Slot>& slots, Handle h) {
  if (!h || h.index >= slots.size()) return nullptr;
  Slot& slot = slots[h.index];
  return slot.alive && slot.gen == h.gen ? &slot : nullptr;
}

}  // namespace plat

/*
 * Maps string keys to ordered handler lists and calls a key's list on demand. Subscribing goes
 * through FindOrAdd, while removing, sending and counting use Find and never add a key. Changes to
 * a list pass through Writable, which cooperates with the walk in SendEvent through the entry's
 * sending count and retired buffers.
 */
#include "client/core/event_dispatch.h"

#include <algorithm>
#include <cstring>

namespace ferrox {

EventDispatch& EventDispatch::instance() {
  // Never destroyed: owners may unsubscribe from static destructors.
  static EventDispatch* _dispacher = new EventDispatch();
  return *_dispacher;
}

// Each change during a send makes its own copy, so two AddEvent calls from one handler park two
// buffers; outside a send the list is edited in place.
EventDispatch::List& EventDispatch::Writable(Entry& e) {
  if (e.sending > 0) {
    List copy = e.list;
    e.retired.push_back(std::move(e.list));
    e.list = std::move(copy);
  }
  return e.list;
}

namespace {

// Equal keys, word by word: keys are short, and a library call would cost
// more than the comparison.
inline bool SameKey(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  std::uint64_t x, y;
  // The strict bound leaves the last 1 to 8 bytes to the overlapping read below: with n = 12 the
  // loop compares bytes 0-7 and the tail bytes 4-11.
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a.data() + n - 8, 8);
  std::memcpy(&y, b.data() + n - 8, 8);
  return x == y;
}

}  // namespace

inline std::uint64_t EventDispatch::Hash(std::string_view key) {
  // Keys are short ASCII names: mix 8-byte words, the last one overlapping.
  const std::size_t n = key.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xff51afd7ed558ccdull);
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 31;
  };
  if (n >= 8) {
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, key.data() + i, 8);
      mix(w);
    }
    std::memcpy(&w, key.data() + n - 8, 8);
    mix(w);
  } else {
    std::uint64_t w = 0;
    if (n > 0) std::memcpy(&w, key.data(), n);  // an empty view may hold no pointer at all
    mix(w);
  }
  return h;
}

EventDispatch::Entry* EventDispatch::Find(std::string_view key) const {
  if (eventMap.empty()) return nullptr;
  const std::uint64_t h = Hash(key);
  const std::size_t mask = eventMap.size() - 1;
  // Linear probing stops at a free slot. FindOrAdd keeps at least half the table free, so a miss
  // always ends, and since keys are never removed no gap can hide a later entry.
  for (std::size_t i = (h >> 32) & mask;; i = (i + 1) & mask) {
    const Slot& slot = eventMap[i];
    if (!slot.entry) return nullptr;
    if (slot.hash == h && SameKey(slot.entry->key, key)) return slot.entry.get();
  }
}

EventDispatch::Entry& EventDispatch::FindOrAdd(std::string_view key) {
  if (Entry* e = Find(key)) return *e;
  // Keeps the load at or below one half: the 9th key in 16 slots gives 2 * 9 > 16 and doubles the
  // table to 32.
  if (2 * (m_keys + 1) > eventMap.size()) {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * eventMap.size()));
    old.swap(eventMap);
    const std::size_t mask = eventMap.size() - 1;
    for (Slot& slot : old) {
      if (!slot.entry) continue;
      std::size_t i = (slot.hash >> 32) & mask;
      while (eventMap[i].entry) i = (i + 1) & mask;
      eventMap[i] = std::move(slot);
    }
  }
  const std::uint64_t h = Hash(key);
  const std::size_t mask = eventMap.size() - 1;
  std::size_t i = (h >> 32) & mask;
  while (eventMap[i].entry) i = (i + 1) & mask;
  eventMap[i].hash = h;
  eventMap[i].entry = std::make_unique<Entry>();
  eventMap[i].entry->key = std::string(key);
  ++m_keys;
  return *eventMap[i].entry;
}

void EventDispatch::AddEvent(std::string_view key, EventHandler callback) {
  Writable(FindOrAdd(key)).push_back(std::move(callback));
}

void EventDispatch::RemoveEvent(std::string_view key, const EventHandler& callback) {
  Entry* e = Find(key);
  if (e == nullptr) return;
  const List& current = e->list;
  auto pos = std::find(current.begin(), current.end(), callback);
  if (pos == current.end()) return;
  // Kept as an index because Writable may swap in a copied list, which would leave pos pointing
  // into the retired buffer.
  const auto index = pos - current.begin();
  List& list = Writable(*e);
  list.erase(list.begin() + index);
}

void EventDispatch::SendEvent(std::string_view key, const engine::ParamArr& paramArr) {
  Entry* found = Find(key);
  if (found == nullptr) return;
  Entry& e = *found;
  // The buffer walked here is not changed or freed until the walk ends, so
  // each handler stays alive while it runs, even if it unsubscribes itself.
  const EventHandler* it = e.list.data();
  const EventHandler* const last = it + e.list.size();
  ++e.sending;
  // The destructor also runs when a handler throws; otherwise sending would stay above zero and
  // retired would grow with every later change.
  struct End {
    Entry& e;
    ~End() {
      if (--e.sending == 0 && !e.retired.empty()) e.retired.clear();
    }
  } end{e};
  for (; it != last; ++it) (*it)(paramArr);
}

std::size_t EventDispatch::HandlerCount(std::string_view key) const {
  const Entry* e = Find(key);
  return e == nullptr ? 0 : e->list.size();
}

}  // namespace ferrox

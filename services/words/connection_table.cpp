/*
 * Decides whether a new connection may be held and which quiet one to give up for it. Admit()
 * checks the client's cap, may mark a victim through PickStalest(), then checks the total. A
 * marked connection stays in m_entries until Remove() but no longer counts as open.
 */
#include "services/words/connection_table.h"

#include <algorithm>

namespace ferrox::words {

ConnectionLimits LimitsFor(size_t maxConnections, size_t maxPerClient) {
  ConnectionLimits limits;
  limits.maxConnections = std::max<size_t>(1, maxConnections);
  limits.maxPerClient = std::max<size_t>(1, maxPerClient);
  // For 1024 this gives 1024 - 128 = 896; below 8 the division gives 0, so shedding starts only at
  // the full cap.
  limits.shedFrom = limits.maxConnections - limits.maxConnections / 8;
  return limits;
}

ConnectionTable::Admission ConnectionTable::Admit(const std::string& client, double now) {
  Admission a;
  if (OpenFrom(client) >= m_limits.maxPerClient) {
    a.verdict = Verdict::kClientFull;
    return a;
  }
  if (Open() >= m_limits.shedFrom) a.shed = PickStalest(now);
  // Open() is read again because marking a victim has just lowered it, which frees a place even at
  // the cap.
  if (Open() >= m_limits.maxConnections) {
    a.verdict = Verdict::kServerFull;
    return a;
  }
  a.id = m_nextId++;
  m_entries.emplace(a.id, Entry{client, now});
  ++m_perClient[client];
  return a;
}

std::optional<uint64_t> ConnectionTable::PickStalest(double now) {
  // Ids start at 1, so 0 can stand for no choice yet.
  uint64_t best = 0;
  double bestSince = 0;
  for (const auto& [id, e] : m_entries) {
    if (e.busy || e.shedding) continue;
    const double since = now - e.lastProgress;
    if (since >= m_limits.minQuietSeconds && (best == 0 || since > bestSince)) {
      best = id;
      bestSince = since;
    }
  }
  if (best == 0) return std::nullopt;
  Entry& e = m_entries.at(best);
  e.shedding = true;
  ++m_shedding;
  // The client's count drops here, at marking, so Remove() must not lower it again for a shedding
  // entry.
  if (--m_perClient[e.client] == 0) m_perClient.erase(e.client);
  return best;
}

void ConnectionTable::Progress(uint64_t id, double now) {
  if (auto it = m_entries.find(id); it != m_entries.end()) it->second.lastProgress = now;
}

void ConnectionTable::SetBusy(uint64_t id, bool busy, double now) {
  if (auto it = m_entries.find(id); it != m_entries.end()) {
    it->second.busy = busy;
    it->second.lastProgress = now;
  }
}

void ConnectionTable::Remove(uint64_t id) {
  const auto it = m_entries.find(id);
  if (it == m_entries.end()) return;
  if (it->second.shedding) {
    --m_shedding;
  } else if (--m_perClient[it->second.client] == 0) {
    m_perClient.erase(it->second.client);
  }
  m_entries.erase(it);
}

size_t ConnectionTable::OpenFrom(const std::string& client) const {
  const auto it = m_perClient.find(client);
  return it == m_perClient.end() ? 0 : it->second;
}

}  // namespace ferrox::words

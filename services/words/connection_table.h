#pragma once
// Which connections the service holds: a cap per client address and in
// total, and near the total cap the stalest idle connection (longest without
// a byte from its peer) makes room for a newcomer. Slow clients that trickle
// bytes to hold a connection are the ones that go first; a connection whose
// request is being answered is never chosen. Time is passed in (seconds on
// any steady clock). Not thread-safe: the caller serialises.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrox::words {

struct ConnectionLimits {
  size_t maxConnections = 1024;
  size_t maxPerClient = 128;
  /// From this many open connections on, a newcomer sheds the stalest idle one.
  size_t shedFrom = 896;
  /// A connection quieter than this is never shed (it may be mid-request).
  double minQuietSeconds = 0.5;
};

/// Limits that fit `maxConnections`: shedding starts at seven eighths.
ConnectionLimits LimitsFor(size_t maxConnections, size_t maxPerClient);

class ConnectionTable {
 public:
  enum class Verdict { kAdmitted, kClientFull, kServerFull };
  struct Admission {
    Verdict verdict = Verdict::kAdmitted;
    uint64_t id = 0;               // when admitted
    std::optional<uint64_t> shed;  // a connection to close now to make room
  };

  explicit ConnectionTable(ConnectionLimits limits) : m_limits(limits) {}

  Admission Admit(const std::string& client, double now);
  /// Bytes arrived from the peer.
  void Progress(uint64_t id, double now);
  /// A request is being answered (busy) or the connection waits for its peer.
  void SetBusy(uint64_t id, bool busy, double now);
  void Remove(uint64_t id);

  /// Connections held and not yet chosen for shedding.
  size_t Open() const { return m_entries.size() - m_shedding; }
  size_t OpenFrom(const std::string& client) const;
  const ConnectionLimits& limits() const { return m_limits; }

 private:
  struct Entry {
    std::string client;
    double lastProgress;
    bool busy = false;
    bool shedding = false;
  };
  std::optional<uint64_t> PickStalest(double now);

  ConnectionLimits m_limits;
  std::unordered_map<uint64_t, Entry> m_entries;
  std::unordered_map<std::string, size_t> m_perClient;  // excludes those shedding
  size_t m_shedding = 0;
  uint64_t m_nextId = 1;
};

}  // namespace ferrox::words

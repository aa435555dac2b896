#pragma once
// ResultSubmitter: sends match results to the account server and confirms
// each by its own answer. The link drops a request made while another
// connect is in progress, so a result it did not take is offered again on
// later frames. One that went out is never sent twice: the server adds the
// kills to the total, and a second copy would count them again. Each wait
// is bounded. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/value.h"

namespace ferrox::match {

struct MatchResult {
  std::uint32_t uid = 0;
  bool win = false;
  std::uint32_t kills = 0;
};

class ResultSubmitter {
 public:
  enum class Status { Stored, NotSent, Unconfirmed };
  /// Called once per result when it is stored (with the new place) or given up.
  using Done = std::function<void(const MatchResult&, Status, std::uint32_t place)>;

  static constexpr double kSendSeconds = 10;    ///< longest wait for the link to take a result
  static constexpr double kAnswerSeconds = 15;  ///< longest wait for a sent result's answer

  ResultSubmitter() = default;
  ~ResultSubmitter();
  ResultSubmitter(const ResultSubmitter&) = delete;
  ResultSubmitter& operator=(const ResultSubmitter&) = delete;

  void SetDone(Done done) { m_done = std::move(done); }
  /// Queues a result and tries to send it now.
  void Submit(const MatchResult& r);
  /// Advances the waits by `dt` seconds and offers unsent results again.
  void Update(float dt);
  bool Idle() const { return m_items.empty(); }
  /// Results queued and not yet settled.
  std::size_t Pending() const { return m_items.size(); }

 private:
  struct Item {
    MatchResult result;
    std::uint64_t requestNo = 0;  // 0: not out yet
    double waited = 0;
  };
  bool TrySend(Item& item);
  void Finish(std::size_t i, Status s, std::uint32_t place);
  void OnAnswer(const engine::ParamArr& args);
  void Listen(bool on);

  std::vector<Item> m_items;
  Done m_done;
  bool m_listening = false;
};

}  // namespace ferrox::match

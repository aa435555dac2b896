#pragma once
// Requests that change the player's data on the server (friend operations,
// chat, reading and removing notices), seen through for the list refresh
// that follows them. Two things would leave a refreshed screen showing the
// old state under load: the link drops a request made while another connect
// is in progress, and the server may read a list asked on a later
// connection before it has stored a change sent on an earlier one (or
// answer an earlier ask of the list after the change). So a change the link
// dropped is sent again on later frames, a refresh is asked only once every
// change has been answered, and list answers to requests sent before that
// are out of date. Every wait is bounded. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/object_singleton.h"
#include "engine/core/value.h"

namespace ferrox {
class IRequest;
class IResponse;
}  // namespace ferrox

namespace ferrox::social {

class ServerChanges : public ObjectSingleton<ServerChanges> {
 public:
  /// Longest a change waits for the link to take it, in seconds of frame time.
  static constexpr double kSendSeconds = 10;
  /// Longest wait for the server's answer to a change that went out.
  static constexpr double kAnswerSeconds = 10;

  /// Sends `request` through NetMgr now if the link takes it, else on later
  /// calls of Settle. `answerKey` is the event key of the server's answer;
  /// `what` names the change in log lines.
  void Submit(std::string what, std::shared_ptr<IRequest> request, std::string answerKey);

  /// Advances the pending changes by one frame of `dt` seconds (only the
  /// first call in a frame counts). True when none is pending.
  bool Settle(float dt);
  bool Pending() const { return !m_changes.empty(); }

  /// False for a list answer that may predate a change: one that came while
  /// a change is pending, or to a request sent before the last one was
  /// settled. Answers that did not come through the link count as current.
  bool IsCurrent(const IResponse& answer) const;

  /// Forgets every pending change (tests).
  void Reset();

 private:
  struct Change {
    std::string what;
    std::shared_ptr<IRequest> request;
    std::string key;
    std::uint64_t requestNo = 0;  // 0: not out yet
    double waited = 0;
  };

  void OnAnswer(const engine::ParamArr& args);
  void Listen(const std::string& key);
  void Unlisten(const std::string& key);
  /// Removes change `i`: everything asked before now may predate it.
  void Done(std::size_t i);

  std::vector<Change> m_changes;
  std::map<std::string, int> m_listening;  // answer key -> changes out and waiting for it
  std::uint64_t m_staleUpTo = 0;
  std::int64_t m_lastFrame = -1;
};

}  // namespace ferrox::social

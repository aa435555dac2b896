#pragma once
// From one received packet to the packets that answer it: finds the request's
// handler by its catalogue id, decodes the body, runs the handler on its lane
// (inline for version and ranking look-ups, the bounded hashing pool for
// sign-in and registration, the storage pool for the rest, the committer for
// match results) and frames the reply.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "services/account/account_service.h"
#include "services/account/result_committer.h"

namespace ferrox::account {

struct Reply {
  bool ok = false;      // false: answer nothing, close (the failure is in `result`)
  std::string packets;  // framed reply packets, in order
  std::string result;   // for the request log; never holds a digest or token
};

using ReplyFn = std::function<void(Reply)>;
using Executor = std::function<void(std::function<void()>)>;

struct DispatchContext {
  AccountService* service = nullptr;
  ResultSink* results = nullptr;
  Executor hashing;  // bounded: at most a few argon2id computations at once
  Executor storage;
};

enum class DispatchStatus { Accepted, UnknownId, BadBody };

class RequestDispatch {
 public:
  explicit RequestDispatch(DispatchContext ctx);

  /// Decodes [body, body+size) as the request of `msgid`. On Accepted, `done`
  /// runs exactly once, possibly before this returns, possibly on another
  /// thread. Otherwise `done` never runs and `error` tells why. `name` is the
  /// request's message name (or "unknown").
  DispatchStatus Dispatch(std::uint16_t msgid, const std::uint8_t* body, std::size_t size, ReplyFn done,
                          std::string* error, std::string* name) const;

  /// True when a request of `msgid` has a handler.
  bool Handles(std::uint16_t msgid) const { return m_routes.count(msgid) != 0; }

  struct Route;

 private:
  DispatchContext m_ctx;
  std::unordered_map<std::uint16_t, const Route*> m_routes;  // keyed on the catalogue's ids
};

/// Largest packet a peer can receive; replies are trimmed to fit.
constexpr std::size_t kMaxPacket = 8192;

}  // namespace ferrox::account

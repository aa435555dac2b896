#pragma once
// From one received packet to the packets that answer it: decodes the body by
// its id, runs the request on the right executor (inline for version and
// ranking look-ups, the bounded hashing pool for sign-in and registration, the
// storage pool for the rest, the committer for match results) and frames the
// reply.
#include <cstdint>
#include <functional>
#include <string>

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
  explicit RequestDispatch(DispatchContext ctx) : m_ctx(std::move(ctx)) {}

  /// Decodes [body, body+size) as the request of `msgid`. On Accepted, `done`
  /// runs exactly once, possibly before this returns, possibly on another
  /// thread. Otherwise `done` never runs and `error` tells why. `name` is the
  /// request's message name (or "unknown").
  DispatchStatus Dispatch(std::uint16_t msgid, const std::uint8_t* body, std::size_t size, ReplyFn done,
                          std::string* error, std::string* name) const;

 private:
  DispatchContext m_ctx;
};

/// Largest packet a peer can receive; replies are trimmed to fit.
constexpr std::size_t kMaxPacket = 8192;

}  // namespace ferrox::account

#pragma once
// From one received packet to the packets that answer it: finds the request's
// handler by its catalogue id, decodes the body, runs the handler on its lane
// (inline for version and ranking look-ups, the bounded hashing pool for
// sign-in and registration, the storage pool for the rest, the committer for
// match results) and frames the reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "services/account/account_service.h"
#include "services/account/address_limits.h"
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
  /// Sign-in and registration requests per source address; null: no limit.
  AddressRateLimiter* sign_in_limit = nullptr;
  /// Sign-ins and registrations waiting for or in hashing; 0: no bound.
  /// Over either limit a request is refused at once with its failure code.
  int max_hash_queue = 0;
  /// Social requests (friends, chat, notices, invitations) must carry the
  /// live session of the account they name; without it, one that carries
  /// none is still served, and counted in the log.
  bool require_session = false;
};

enum class DispatchStatus { Accepted, UnknownId, BadBody };

class RequestDispatch {
 public:
  explicit RequestDispatch(DispatchContext ctx);

  /// Decodes [body, body+size) as the request of `msgid`. On Accepted, `done`
  /// runs exactly once, possibly before this returns, possibly on another
  /// thread. Otherwise `done` never runs and `error` tells why. `name` is the
  /// request's message name (or "unknown"). `source` is the peer's address
  /// (without the port), for the per-address limits.
  DispatchStatus Dispatch(std::uint16_t msgid, const std::uint8_t* body, std::size_t size, ReplyFn done,
                          std::string* error, std::string* name, std::string_view source = {}) const;

  /// True when a request of `msgid` has a handler.
  bool Handles(std::uint16_t msgid) const { return m_routes.count(msgid) != 0; }

  struct Route;
  struct Call;

 private:
  DispatchContext m_ctx;
  mutable std::atomic<int> m_hashing{0};                     // sign-ins queued or hashing
  mutable std::atomic<std::uint64_t> m_sessionless{0};       // social requests served without a session
  std::unordered_map<std::uint16_t, const Route*> m_routes;  // keyed on the catalogue's ids
};

/// Largest packet a peer can receive; replies are trimmed to fit.
constexpr std::size_t kMaxPacket = 8192;

}  // namespace ferrox::account

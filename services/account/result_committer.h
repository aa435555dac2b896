#pragma once
// Group commit of match results: one thread takes every result queued while
// the previous transaction was syncing and stores them in one transaction,
// then acknowledges each. Nothing is acknowledged before it is on disk.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "services/account/account_service.h"

namespace ferrox::account {

enum class ResultStatus {
  Stored,
  NoAccount,  // names no account: nothing written
  Failed,     // database failure or shutting down: nothing written
};

/// Where the request path hands match results. `done(status, place)` runs
/// exactly once; no answer may claim a result stored unless it is Stored.
class ResultSink {
 public:
  using Done = std::function<void(ResultStatus status, std::uint32_t place)>;
  virtual ~ResultSink() = default;
  virtual void Submit(const MatchResult& result, Done done) = 0;
};

/// Commits each result at once on the calling thread (tests, fuzzing).
class InlineResultSink final : public ResultSink {
 public:
  explicit InlineResultSink(AccountService& service) : m_service(service) {}
  void Submit(const MatchResult& result, Done done) override;

 private:
  AccountService& m_service;
  std::mutex m_mu;
};

class ResultCommitter final : public ResultSink {
 public:
  /// Starts the commit thread; Stop() or the destructor joins it.
  explicit ResultCommitter(AccountService& service, std::size_t max_batch = 4096);
  ~ResultCommitter() override;
  void Submit(const MatchResult& result, Done done) override;
  /// Commits what is queued, then stops; later submissions fail at once.
  void Stop();

 private:
  struct Pending {
    MatchResult result;
    Done done;
  };
  void Run();

  AccountService& m_service;
  const std::size_t m_max_batch;
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<Pending> m_queue;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace ferrox::account

/*
 * Hands match results to the account service and reports each outcome through its callback. The
 * inline sink does so on the caller's thread; the committer queues results under a mutex and lets
 * its own thread apply them in batches. Callbacks run with the mutex released, so one may submit
 * again without deadlock.
 */
#include "services/account/result_committer.h"

#include <cstdio>

#include "services/account/store_error.h"

namespace ferrox::account {

void InlineResultSink::Submit(const MatchResult& result, Done done) {
  std::vector<std::uint32_t> places;
  std::vector<bool> stored;
  bool ok = true;
  {
    std::lock_guard lock(m_mu);
    try {
      m_service.ApplyResults(std::span<const MatchResult>(&result, 1), &places, &stored);
    } catch (const StoreError&) { ok = false; }
  }
  if (!ok) return done(ResultStatus::Failed, 0);
  done(stored[0] ? ResultStatus::Stored : ResultStatus::NoAccount, places[0]);
}

// m_thread is declared last, so the queue, mutex and condition variable exist before Run starts
// using them.
ResultCommitter::ResultCommitter(AccountService& service, std::size_t max_batch)
    : m_service(service), m_max_batch(max_batch), m_thread([this] { Run(); }) {}

ResultCommitter::~ResultCommitter() { Stop(); }

void ResultCommitter::Submit(const MatchResult& result, Done done) {
  {
    std::lock_guard lock(m_mu);
    if (!m_stopping) {
      m_queue.push_back({result, std::move(done)});
      m_cv.notify_one();
      return;
    }
  }
  done(ResultStatus::Failed, 0);
}

void ResultCommitter::Stop() {
  {
    std::lock_guard lock(m_mu);
    m_stopping = true;
    m_cv.notify_one();
  }
  // After the first join the thread is no longer joinable, so the destructor may call Stop again.
  if (m_thread.joinable()) m_thread.join();
}

void ResultCommitter::Run() {
  std::vector<Pending> batch;
  std::vector<MatchResult> results;
  std::vector<std::uint32_t> places;
  std::vector<bool> stored;
  for (;;) {
    {
      std::unique_lock lock(m_mu);
      m_cv.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping and drained
      if (m_queue.size() <= m_max_batch) {
        // batch is empty here, so the swap empties the queue without moving single entries.
        batch.swap(m_queue);
      } else {
        // With 5000 queued and a limit of 4096, the oldest 4096 go now and 904 wait for the next
        // pass.
        batch.assign(std::make_move_iterator(m_queue.begin()),
                     std::make_move_iterator(m_queue.begin() + static_cast<std::ptrdiff_t>(m_max_batch)));
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_max_batch));
      }
    }
    results.clear();
    // Built in batch order, because stored[i] and places[i] are matched to batch[i] below.
    for (const Pending& p : batch) results.push_back(p.result);
    bool ok = true;
    try {
      m_service.ApplyResults(results, &places, &stored);
    } catch (const StoreError& e) {
      std::fprintf(stderr, "match results: commit of %zu failed, none acknowledged: %s\n", batch.size(), e.what());
      ok = false;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!ok)
        batch[i].done(ResultStatus::Failed, 0);
      else
        batch[i].done(stored[i] ? ResultStatus::Stored : ResultStatus::NoAccount, places[i]);
    }
    batch.clear();
  }
}

}  // namespace ferrox::account

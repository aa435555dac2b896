#pragma once
// The HTTP server's task queue: one task per open connection, which holds
// its thread while the connection idles between keep-alive requests. A
// fixed pool would let idle connections keep new clients waiting for the
// whole idle time, so a thread is added whenever every worker is taken, up
// to a cap; past the cap connections wait their turn. shutdown() runs the
// queued tasks and joins every thread.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrox::words {

class ConnectionPool : public httplib::TaskQueue {
 public:
  /// `afterTask` runs on the worker after each task (may be empty).
  ConnectionPool(size_t maxThreads, std::function<void()> afterTask);
  ~ConnectionPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  size_t ThreadCount() const;

 private:
  void Work();

  const size_t m_max;
  const std::function<void()> m_afterTask;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::thread> m_threads;
  size_t m_idle = 0;  // threads waiting for a task, or started and not yet waiting
  bool m_stop = false;
};

}  // namespace ferrox::words

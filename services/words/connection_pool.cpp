/*
 * Runs queued tasks on threads that are started on demand, up to m_max. enqueue() adds a task and
 * perhaps a thread, Work() takes tasks in order, and shutdown() lets the workers empty the queue
 * before it joins them. m_lock guards the state they share.
 */
#include "services/words/connection_pool.h"

#include <algorithm>
#include <system_error>

namespace ferrox::words {

ConnectionPool::ConnectionPool(size_t maxThreads, std::function<void()> afterTask)
    : m_max(std::max<size_t>(1, maxThreads)), m_afterTask(std::move(afterTask)) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tasks.push_back(std::move(fn));
  // The new task is already counted: with one idle worker and one task, 1 > 1 is false and no
  // thread starts.
  if (m_tasks.size() > m_idle && m_threads.size() < m_max && !m_stop) {
    ++m_idle;
    try {
      m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      --m_idle;  // out of threads: the task waits for a free worker
    }
  }
  m_wake.notify_one();
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    // Joining happens outside the lock, which exiting workers need; a second call finds no threads
    // left.
    threads.swap(m_threads);
  }
  m_wake.notify_all();
  for (auto& t : threads) t.join();
}

size_t ConnectionPool::ThreadCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_threads.size();
}

void ConnectionPool::Work() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
    --m_idle;
    // An empty queue here means m_stop is set, as the wait ends for nothing else.
    if (m_tasks.empty()) return;
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task();
    if (m_afterTask) m_afterTask();
    lock.lock();
    ++m_idle;
  }
}

}  // namespace ferrox::words

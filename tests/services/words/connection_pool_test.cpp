#include "services/words/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace ferrox::words {
namespace {

// Every task blocks until released, as an idle keep-alive connection would.
TEST(ConnectionPool, AddsThreadsWhileAllAreTakenUpToTheCap) {
  std::atomic<int> started{0}, after{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ConnectionPool pool(3, [&] { ++after; });
  for (int i = 0; i < 5; ++i)
    pool.enqueue([&, gate] {
      ++started;
      gate.wait();
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (started < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(started, 3);
  EXPECT_EQ(pool.ThreadCount(), 3u);
  release.set_value();
  pool.shutdown();  // runs the two queued tasks before joining
  EXPECT_EQ(started, 5);
  EXPECT_EQ(after, 5);
}

}  // namespace
}  // namespace ferrox::words

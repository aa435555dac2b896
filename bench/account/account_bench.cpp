// Micro-benchmarks of the account server's hot paths: ranking look-ups at a
// million players, argon2id at the production cost, group-committed results.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "services/account/account_service.h"
#include "services/account/password_hasher.h"
#include "services/account/rank_index.h"
#include "services/account/sqlite_store.h"

using namespace ferrox::account;

namespace {

// Times the ranking index, password hashing and batched result commits in isolation. The rank
// benchmarks share one index of a million players, built on first use through a function-local
// static, so the build runs once and upserts stay visible to whatever runs later. Each benchmark
// seeds its own generator with a fixed number, which repeats the same sequence of ids.
RankIndex& MillionRanking() {
  static RankIndex index;
  static bool built = [] {
    std::vector<RankRow> rows;
    rows.reserve(1'000'000);
    for (Uid uid = 1; uid <= 1'000'000; ++uid)
      rows.push_back({uid, std::to_string(uid), static_cast<std::int64_t>((uid * 2654435761u) % 5000u), uid});
    index.Rebuild(rows);
    return true;
  }();
  (void)built;
  return index;
}

void BM_RankPlaceOf1M(benchmark::State& state) {
  RankIndex& index = MillionRanking();
  std::mt19937 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(index.PlaceOf(1 + rng() % 1'000'000));
}
BENCHMARK(BM_RankPlaceOf1M);

void BM_RankPage1M(benchmark::State& state) {
  RankIndex& index = MillionRanking();
  std::mt19937 rng(2);
  // At 20 players a page, 50'000 pages cover the million players.
  for (auto _ : state) benchmark::DoNotOptimize(index.Page(1 + rng() % 50'000));
}
BENCHMARK(BM_RankPage1M);

void BM_RankUpsert1M(benchmark::State& state) {
  RankIndex& index = MillionRanking();
  std::mt19937 rng(3);
  std::int64_t seq = 2'000'000;
  for (auto _ : state) {
    ++seq;
    // The first total written is 6000 + 2'000'001 = 2'006'001, far above the seeded maximum of
    // 4999, so a seeded player changes place when first drawn.
    index.Upsert(1 + rng() % 1'000'000, "", 6000 + seq, seq);
  }
}
BENCHMARK(BM_RankUpsert1M);

// One argon2id hash at the server's cost (19 MiB, 2 passes) per iteration, one core.
void BM_Argon2idHash(benchmark::State& state) {
  PasswordHasher hasher("benchmark-pepper-0123456789abcdef", HashCost{});
  for (auto _ : state) benchmark::DoNotOptimize(hasher.Hash("E10ADC3949BA59ABBE56E057F20F883E"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Argon2idHash)->Unit(benchmark::kMillisecond)->UseRealTime();

// Durable results per second when `range(0)` results share one commit.
void BM_GroupCommit(benchmark::State& state) {
  // The process id keeps benchmark processes running side by side out of each other's database.
  auto dir = std::filesystem::temp_directory_path() / ("ferrox-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  auto store = SqliteStore::Open((dir / "bench.db").string(), &error);
  for (int i = 0; i < 1000; ++i) store->CreateAccount(std::to_string(1000000 + i), "h", 0, nullptr);
  std::vector<MatchResult> batch(static_cast<std::size_t>(state.range(0)));
  std::mt19937 rng(4);
  std::int64_t seq = 0;
  std::vector<MatchApplied> applied;
  for (auto _ : state) {
    for (auto& r : batch) r = {static_cast<Uid>(1 + rng() % 1000), true, static_cast<std::uint32_t>(rng() % 10), 0};
    store->ApplyResults(batch, &seq, &applied);
  }
  // Counts results, not commits: 10 iterations at 128 report 1280 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The store must let go of its database before the directory is deleted.
  store.reset();
  std::filesystem::remove_all(dir);
}
// Wall time, because waiting for the disk in a commit uses hardly any CPU time.
BENCHMARK(BM_GroupCommit)->Arg(1)->Arg(16)->Arg(128)->Arg(1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

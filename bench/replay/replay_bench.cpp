// What recording costs a full match: one pose frame of 30 players written
// (encoded, check-summed, handed to the file once a second of match time),
// and reading a recorded hour back.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "client/replay/replay_reader.h"
#include "client/replay/replay_writer.h"

namespace {

using namespace ferrox::replay;

PoseFrame Frame(double t) {
  PoseFrame f{t, {}};
  for (int id = 1; id <= 30; ++id)
    f.poses.push_back({id, 40 * static_cast<float>(std::cos(t + id)), 0.1f,
                       40 * static_cast<float>(std::sin(t + id)), static_cast<float>(std::fmod(t * 30 + id, 360)),
                       -3, true});
  return f;
}

std::filesystem::path Path(const char* name) {
  return std::filesystem::temp_directory_path() / ("ferrox_replay_bench_" + std::to_string(::getpid()) + name);
}

void BM_WriteFrameOf30(benchmark::State& state) {
  const auto path = Path("_write.replay");
  std::string error;
  auto w = ReplayWriter::Create(path, {}, error);
  if (!w) {
    state.SkipWithError(error.c_str());
    return;
  }
  double t = 0;
  PoseFrame f = Frame(0);
  for (auto _ : state) {
    t += 0.1;
    f.t = t;
    w->Add(f);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(w->bytes()) / static_cast<double>(state.iterations());
  w.reset();
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteFrameOf30);

void BM_ReadAnHourOf30(benchmark::State& state) {
  const auto path = Path("_hour.replay");
  std::string error;
  {
    auto w = ReplayWriter::Create(path, {}, error);
    for (int tick = 0; tick < 36000; ++tick) w->Add(Frame(tick / 10.0));
  }
  for (auto _ : state) {
    auto r = ReadReplayFile(path, error);
    benchmark::DoNotOptimize(r->frames.size());
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadAnHourOf30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

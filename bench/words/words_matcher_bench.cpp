// Word matching throughput on the generated data (bench/words/gen_words_data.py):
// the service's matcher against Hyperscan's block-mode literal matcher, the
// local fast index and word tree, and single-thread memory read bandwidth.
//
//   FERROX_WORDS_BENCH_DIR=/tmp/ferrox-words-bench build-rel/bench/words_matcher_bench
//
// Before timing, the harness checks that the matchers agree with a brute-force
// count on a slice, and prints the memory each structure uses.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/account/words/content_check.h"
#include "client/account/words/fast_word_index.h"
#include "client/account/words/utf.h"
#include "services/words/word_list.h"
#include "services/words/word_matcher.h"

#ifdef FERROX_HAVE_HYPERSCAN
#include <hs/hs.h>
#endif

namespace {

using namespace ferrox;

// Loads a word list and a text, checks that the byte matchers count alike, then times every
// matcher over the whole text. main fills one static Data, holding both UTF-8 and UTF-16 forms so
// that no conversion falls inside a timed loop, and points g_data at it before any benchmark runs.
// Each matcher benchmark builds its structure first and starts a Timed just before its loop.
// BM_MemoryRead has to run ahead of the others, because it sets the bandwidth that Timed::Report
// divides by.
struct Data {
  std::vector<std::string> words;
  std::string text;
  std::u16string text16;
  std::vector<std::u16string> words16;
};

Data* g_data = nullptr;
double g_bandwidth = 0;  // bytes per second, single thread

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s; run bench/words/gen_words_data.py first\n", path.c_str());
    // Status 2 sets missing input apart from the 1 that main returns when the counts disagree.
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Searches the whole text once per word and resumes one byte after each hit, so overlapping
// matches count: "aa" in "aaaa" is found at 0, 1 and 2 and adds 3. The cost grows with words times
// text, which is why main runs it on a slice only.
uint64_t BruteForce(const std::vector<std::string>& words, std::string_view text) {
  uint64_t n = 0;
  for (const auto& w : words)
    for (size_t pos = text.find(w); pos != std::string_view::npos; pos = text.find(w, pos + 1)) ++n;
  return n;
}

// Share of the single-thread read bandwidth that the matcher's own reads use.
class Timed {
 public:
  // The clock starts at construction, so create the object after the matcher is built; otherwise
  // build time lowers the reported rate.
  Timed() : m_t0(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& state, double bytesReadPerIteration) const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_t0).count();
    // For example, 100 MB per iteration over 50 iterations in 2 s is 2.5 GB/s; against a measured
    // bandwidth of 10 GB/s the fraction is 0.25.
    const double rate = bytesReadPerIteration * static_cast<double>(state.iterations()) / s;
    // The bandwidth is still 0 when a filter leaves MemoryRead out, and the counter then reads 0
    // instead of dividing by zero.
    state.counters["bw_fraction"] = g_bandwidth > 0 ? rate / g_bandwidth : 0;
  }

 private:
  std::chrono::steady_clock::time_point m_t0;
};

// Keeps its own clock instead of a Timed, since it produces the figure that Timed needs. The last
// call's result is the one left in g_bandwidth.
void BM_MemoryRead(benchmark::State& state) {
  const auto* p = reinterpret_cast<const uint64_t*>(g_data->text.data());
  const size_t n = g_data->text.size() / 8;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Four separate sums keep the additions from forming one long dependency chain, so that the
    // loop is held back by memory more than by the adder.
    uint64_t a = 0, b = 0, c = 0, d = 0;
    for (size_t i = 0; i + 4 <= n; i += 4) {
      a += p[i];
      b += p[i + 1];
      c += p[i + 2];
      d += p[i + 3];
    }
    // Without a use of the sums the compiler could drop the reads altogether.
    benchmark::DoNotOptimize(a + b + c + d);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_bandwidth = static_cast<double>(n * 8) * static_cast<double>(state.iterations()) / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 8));
}

void BM_ServiceMatcher(benchmark::State& state) {
  // Built outside the loop, so construction is not timed. The library may call this function
  // several times while it settles on an iteration count, and each call builds the matcher again.
  const words::WordMatcher matcher(g_data->words);
  uint64_t matches = 0;
  const Timed timed;
  // Assigned, not added up, so the "matches" counter is the count for one pass over the text
  // however many iterations ran.
  for (auto _ : state) matches = matcher.CountAll(g_data->text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_data->text.size()));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["mem_MB"] = static_cast<double>(matcher.MemoryBytes()) / 1e6;
  state.counters["states"] = static_cast<double>(matcher.StateCount());
  timed.Report(state, static_cast<double>(g_data->text.size()));
}

#ifdef FERROX_HAVE_HYPERSCAN
// Owns the compiled database and the scratch space, and frees both in the destructor. A scan
// writes to the scratch even though Count is const, so one object must not run two scans at once.
struct Hyperscan {
  hs_database_t* db = nullptr;
  hs_scratch_t* scratch = nullptr;
  explicit Hyperscan(const std::vector<std::string>& words) {
    std::vector<const char*> exprs;
    std::vector<size_t> lens;
    std::vector<unsigned> flags, ids;
    for (size_t i = 0; i < words.size(); ++i) {
      exprs.push_back(words[i].data());
      // Lengths are passed explicitly, so a word is taken as raw bytes and does not end at a zero
      // byte.
      lens.push_back(words[i].size());
      // No flags means case-sensitive matching with every match reported, which is what makes the
      // count comparable with BruteForce.
      flags.push_back(0);
      ids.push_back(static_cast<unsigned>(i));
    }
    hs_compile_error_t* err = nullptr;
    if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(), static_cast<unsigned>(exprs.size()),
                             HS_MODE_BLOCK, nullptr, &db, &err) != HS_SUCCESS) {
      std::fprintf(stderr, "hyperscan compile failed: %s\n", err ? err->message : "?");
      std::exit(1);
    }
    hs_alloc_scratch(db, &scratch);
  }
  ~Hyperscan() {
    hs_free_scratch(scratch);
    hs_free_database(db);
  }
  uint64_t Count(std::string_view text) const {
    uint64_t n = 0;
    hs_scan(
        db, text.data(), static_cast<unsigned>(text.size()), 0, scratch,
        [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) -> int {
          ++*static_cast<uint64_t*>(ctx);
          // Returning 0 lets the scan go on; any other value would stop it at the first match.
          return 0;
        },
        &n);
    return n;
  }
  size_t MemoryBytes() const {
    size_t db_size = 0, scratch_size = 0;
    hs_database_size(db, &db_size);
    hs_scratch_size(scratch, &scratch_size);
    return db_size + scratch_size;
  }
};

void BM_HyperscanBlock(benchmark::State& state) {
  const Hyperscan hs(g_data->words);
  uint64_t matches = 0;
  const Timed timed;
  for (auto _ : state) matches = hs.Count(g_data->text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_data->text.size()));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["mem_MB"] = static_cast<double>(hs.MemoryBytes()) / 1e6;
  timed.Report(state, static_cast<double>(g_data->text.size()));
}
#endif

// The UTF-16 matchers: MB/s counts the UTF-8 size of the same text, so the
// figures compare with the byte matchers; bw_fraction counts UTF-16 bytes read.
void BM_HasBadWord(benchmark::State& state) {
  account::FastWordIndex index;
  index.Init(g_data->words16);
  size_t found = 0;
  const Timed timed;
  for (auto _ : state) found = index.HasBadWord(g_data->text16).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_data->text.size()));
  state.counters["found"] = static_cast<double>(found);
  state.counters["mem_MB"] = static_cast<double>(index.MemoryBytes()) / 1e6;
  // Each UTF-16 unit is two bytes, so this is what the matcher reads, while the throughput above
  // uses the UTF-8 size.
  timed.Report(state, 2.0 * static_cast<double>(g_data->text16.size()));
}

void BM_WordsCheck(benchmark::State& state) {
  const account::WordsLibrary library(g_data->words16);
  const account::ContentCheck check(library);
  size_t positions = 0;
  const Timed timed;
  for (auto _ : state) positions = check.WordsCheck(g_data->text16).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_data->text.size()));
  state.counters["positions"] = static_cast<double>(positions);
  state.counters["mem_MB"] = static_cast<double>(library.Library->MemoryBytes()) / 1e6;
  timed.Report(state, 2.0 * static_cast<double>(g_data->text16.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Runs first so that the library takes its own flags out of argv.
  benchmark::Initialize(&argc, argv);
  const char* env = std::getenv("FERROX_WORDS_BENCH_DIR");
  const std::string dir = env ? env : "/tmp/ferrox-words-bench";
  static Data data;
  data.words = words::ParseWordList(ReadFile(dir + "/words.txt")).words;
  data.text = ReadFile(dir + "/text.txt");
  data.text16 = account::Utf8ToUtf16(data.text);
  // Keeps words16 in the same order as words, one entry for each.
  for (const auto& w : data.words) data.words16.push_back(account::Utf8ToUtf16(w));
  g_data = &data;

  // Agreement on a slice (cut at a character boundary), overlaps included.
  size_t cut = std::min<size_t>(data.text.size(), 2'000'000);
  while (cut < data.text.size() && (static_cast<unsigned char>(data.text[cut]) & 0xC0) == 0x80) ++cut;
  // The loop above moved the cut forward past continuation bytes (10xxxxxx). If a three-byte
  // character starts at 1,999,999, the cut goes from 2,000,000 to 2,000,002 and the character
  // stays whole.
  const std::string_view slice(data.text.data(), cut);
  const words::WordMatcher matcher(data.words);
  const uint64_t brute = BruteForce(data.words, slice);
  const uint64_t ours = matcher.CountAll(slice);
  std::printf("words %zu, text %zu bytes (%zu UTF-16 units)\n", data.words.size(), data.text.size(),
              data.text16.size());
  std::printf("slice of %zu bytes: brute force %llu matches, service matcher %llu", slice.size(),
              static_cast<unsigned long long>(brute), static_cast<unsigned long long>(ours));
  bool agree = brute == ours;
#ifdef FERROX_HAVE_HYPERSCAN
  {
    const Hyperscan hs(data.words);
    const uint64_t theirs = hs.Count(slice);
    std::printf(", hyperscan %llu", static_cast<unsigned long long>(theirs));
    agree = agree && theirs == brute;
    // The whole text is compared between the two fast matchers only; brute force would take too
    // long here.
    const uint64_t fullOurs = matcher.CountAll(data.text), fullTheirs = hs.Count(data.text);
    std::printf("\nwhole text: service matcher %llu, hyperscan %llu", static_cast<unsigned long long>(fullOurs),
                static_cast<unsigned long long>(fullTheirs));
    agree = agree && fullOurs == fullTheirs;
  }
#endif
  std::printf("\n%s\n", agree ? "counts agree" : "COUNTS DISAGREE");
  // Stops before anything is registered, so no timings are printed for matchers that disagree.
  if (!agree) return 1;

  // Benchmarks run in the order they are registered, so MemoryRead comes first to set g_bandwidth.
  benchmark::RegisterBenchmark("MemoryRead", BM_MemoryRead)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ServiceMatcher", BM_ServiceMatcher)->Unit(benchmark::kMillisecond);
#ifdef FERROX_HAVE_HYPERSCAN
  benchmark::RegisterBenchmark("HyperscanBlock", BM_HyperscanBlock)->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("HasBadWord", BM_HasBadWord)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WordsCheck", BM_WordsCheck)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#pragma once
// Scratch paths that a test program keeps until it ends: per-process data
// folders shared by several tests, or ones a still-open log file lives in.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ferrox::test {

/// Removes `path` (a file or a folder with its contents) when the program
/// returns from main or calls exit, failed tests included; nothing goes
/// before then, so tests may reuse the path. A forked child's exit leaves
/// the parent's paths alone. Thread-safe.
inline void RemoveAtExit(const std::filesystem::path& path) {
  struct Registry {
    pid_t owner = ::getpid();
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
  };
  // Never destroyed: the handler below may run after static destructors.
  static Registry* registry = [] {
    auto* r = new Registry;
    std::atexit([] {
      if (::getpid() != registry->owner) return;
      std::lock_guard lock(registry->mutex);
      std::error_code ec;
      for (const auto& p : registry->paths) std::filesystem::remove_all(p, ec);
    });
    return r;
  }();
  std::lock_guard lock(registry->mutex);
  if (std::find(registry->paths.begin(), registry->paths.end(), path) == registry->paths.end())
    registry->paths.push_back(path);
}

/// `name`, this process's id and `suffix` under the temp folder ($TMPDIR,
/// else /tmp), removed at exit as above: tests run as parallel processes, and
/// one must not remove what another still uses.
inline std::filesystem::path ScratchPath(const std::string& name, const std::string& suffix = "") {
  auto p = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + suffix);
  RemoveAtExit(p);
  return p;
}

}  // namespace ferrox::test

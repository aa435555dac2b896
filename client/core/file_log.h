#pragma once
// The debug log file: one line per entry, appended, flushed at once, never
// rotated. Safe from any thread.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

namespace ferrox {

class FileLog {
 public:
  static constexpr std::string_view kDirName = "log";
  static constexpr std::string_view kFileName = "debugInfo.txt";

  /// `dataPath` is asked once, at the first entry; the file is
  /// dataPath/log/debugInfo.txt.
  explicit FileLog(std::function<std::filesystem::path()> dataPath);
  ~FileLog();
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  /// The process-wide log under PathUtil::filepath(); never destroyed.
  static FileLog& instance();

  /// Writes `msg` and a line end and flushes, under `lockobj`. The first call
  /// opens the file (creating the directory); if that fails, this and every
  /// later call writes nothing. Never throws.
  void WriteLog(std::string_view msg) noexcept;

  /// Closes the file; later entries are dropped.
  void Dispose() noexcept;

  /// The file's path once the first entry has been attempted, else empty.
  std::filesystem::path path() const;

 private:
  void OpenLocked() noexcept;

  mutable std::mutex lockobj;
  std::function<std::filesystem::path()> m_dataPath;
  std::FILE* sw = nullptr;
  bool m_opened = false;  // an open was attempted (successful or not)
  std::filesystem::path m_path;
};

}  // namespace ferrox

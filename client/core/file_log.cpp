#include "client/core/file_log.h"

#include <system_error>

namespace ferrox {

FileLog::FileLog(std::function<std::filesystem::path()> dataPath) : m_dataPath(std::move(dataPath)) {}

FileLog::~FileLog() { Dispose(); }

void FileLog::OpenLocked() noexcept {
  m_opened = true;
  try {
    const std::filesystem::path dir = m_dataPath() / kDirName;
    m_path = dir / kFileName;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    sw = std::fopen(m_path.c_str(), "ab");
  } catch (...) {
    sw = nullptr;  // logging stays off; the caller is not disturbed
  }
}

void FileLog::WriteLog(std::string_view msg) noexcept {
  std::lock_guard<std::mutex> lock(lockobj);
  if (!m_opened) OpenLocked();
  if (sw == nullptr) return;
  std::fwrite(msg.data(), 1, msg.size(), sw);
  std::fputc('\n', sw);
  std::fflush(sw);
}

void FileLog::Dispose() noexcept {
  std::lock_guard<std::mutex> lock(lockobj);
  m_opened = true;  // a disposed log never reopens
  if (sw != nullptr) std::fclose(sw);
  sw = nullptr;
}

std::filesystem::path FileLog::path() const {
  std::lock_guard<std::mutex> lock(lockobj);
  return m_path;
}

}  // namespace ferrox

#include "client/core/path_util.h"

namespace ferrox {

FileLog& FileLog::instance() {
  // Never destroyed: threads may still log while the process exits.
  static FileLog* const log = new FileLog([] { return std::filesystem::path(PathUtil::filepath()); });
  return *log;
}

}  // namespace ferrox

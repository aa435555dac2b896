#pragma once
// A headless chromium driven over its DevTools protocol on a pipe (fds 3 and
// 4 of the child, messages ending in NUL), for tests of pages served on
// loopback. Nothing is downloaded: the browser is Debian's `chromium`.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace ferrox::replay::test {

class CdpBrowser {
 public:
  /// The browser's path, or "" when there is none ($FERROX_CHROMIUM, then
  /// chromium on PATH).
  static std::string Find() {
    if (const char* p = std::getenv("FERROX_CHROMIUM"); p && *p) return p;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      for (const char* name : {"chromium", "chromium-browser"}) {
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      }
      start = end + 1;
    }
    return "";
  }

  ~CdpBrowser() {
    if (m_pid > 0) {
      // Asked to close, the browser ends its own helper processes; killed
      // only when it does not go within some 10 s.
      Send("Browser.close", nlohmann::json::object());
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) ::usleep(100000);
      if (::waitpid(m_pid, &status, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
      }
    }
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
    std::error_code ec;
    if (!m_profile.empty()) std::filesystem::remove_all(m_profile, ec);
  }

  /// Starts the browser with a fresh profile under `scratch`; `log` gets its
  /// standard error.
  bool Start(const std::string& browser, const std::filesystem::path& scratch, std::string& error) {
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return Fail("pipe", error);
    m_profile = scratch / "profile";
    std::filesystem::create_directories(m_profile);
    const std::string log = (scratch / "chromium.log").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&fa, fromBrowser[1], 4);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> args = {browser,
                                     "--headless",
                                     "--no-sandbox",  // tests run as root in CI
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--mute-audio",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + m_profile.string(),
                                     "about:blank"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, browser.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    m_in = toBrowser[1];
    m_out = fromBrowser[0];
    if (rc != 0) {
      m_pid = -1;
      return Fail("cannot start " + browser, error);
    }
    return true;
  }

  /// Opens `url` in a new page and attaches to it.
  bool Open(const std::string& url, std::string& error) {
    nlohmann::json r = Send("Target.createTarget", {{"url", url}});
    if (!r.contains("result")) return Fail("createTarget: " + r.dump(), error);
    r = Send("Target.attachToTarget", {{"targetId", r["result"]["targetId"]}, {"flatten", true}});
    if (!r.contains("result")) return Fail("attachToTarget: " + r.dump(), error);
    m_session = r["result"]["sessionId"];
    return true;
  }

  /// Evaluates `expression` in the page (a promise is awaited) and returns
  /// its value; a JSON object with "error" when it threw or the browser did
  /// not answer.
  nlohmann::json Evaluate(const std::string& expression) {
    nlohmann::json r;
    // A page still navigating has no context to run in yet (or loses it):
    // try again a bounded number of times.
    for (int attempt = 0; attempt < 100; ++attempt) {
      r = Send("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
               m_session);
      if (r.contains("result") || r.dump().find("context") == std::string::npos) break;
      ::usleep(100000);
    }
    if (!r.contains("result")) return {{"error", r.dump()}};
    if (r["result"].contains("exceptionDetails")) return {{"error", r["result"]["exceptionDetails"].dump()}};
    return r["result"]["result"].value("value", nlohmann::json());
  }

  /// One command; the answer with the same id (events in between are
  /// dropped). A browser silent for a minute answers {"error": ...}.
  nlohmann::json Send(const std::string& method, const nlohmann::json& params, const std::string& session = "") {
    nlohmann::json msg = {{"id", ++m_id}, {"method", method}, {"params", params}};
    if (!session.empty()) msg["sessionId"] = session;
    const std::string text = msg.dump() + '\0';
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
      if (n <= 0) return {{"error", "the browser's pipe is closed"}};
      done += static_cast<size_t>(n);
    }
    for (;;) {
      const size_t end = m_buffer.find('\0');
      if (end != std::string::npos) {
        nlohmann::json answer = nlohmann::json::parse(m_buffer.substr(0, end), nullptr, false);
        m_buffer.erase(0, end + 1);
        if (answer.is_object() && answer.value("id", -1) == m_id) return answer;
        continue;
      }
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return {{"error", "no answer from the browser"}};
      char chunk[65536];
      const ssize_t n = ::read(m_out, chunk, sizeof chunk);
      if (n <= 0) return {{"error", "the browser has gone"}};
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  bool Fail(const std::string& why, std::string& error) {
    error = why;
    return false;
  }
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  int m_id = 0;
  std::string m_buffer, m_session;
  std::filesystem::path m_profile;
};

}  // namespace ferrox::replay::test

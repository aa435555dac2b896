#pragma once
// ReplayServer: serves the replay page and one replay file over HTTP on a
// loopback address. The file is read again for each request of the data, so
// a match still being recorded shows what has been written so far.
//
// Start() returns once the socket listens; requests are answered on the
// server's own thread, which Stop() (or the destructor) joins.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace ferrox::replay {

class ReplayServer {
 public:
  ReplayServer();
  ~ReplayServer();

  /// Listens on 127.0.0.1:`port` (0: any free port). False, with `error`
  /// set, when the file is no replay or the port cannot be had.
  bool Start(const std::filesystem::path& file, int port, std::string& error);
  void Stop();
  int port() const { return m_port; }
  /// "http://127.0.0.1:PORT/"
  std::string Address() const;

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

}  // namespace ferrox::replay

/*
 * Serves a page and the JSON it loads from an HTTP server bound to 127.0.0.1. Start tries the
 * file, sets the routes, binds, and then hands the blocking listen loop to a thread; Stop undoes
 * this in reverse.
 */
#include "client/replay/replay_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "client/replay/replay_json.h"
#include "client/replay/replay_page.h"
#include "client/replay/replay_reader.h"

namespace ferrox::replay {

ReplayServer::ReplayServer() = default;
ReplayServer::~ReplayServer() { Stop(); }

bool ReplayServer::Start(const std::filesystem::path& file, int port, std::string& error) {
  // The result is dropped: this only makes a bad file fail here rather than at the first request.
  if (!ReadReplayFile(file, error)) return false;
  m_server = std::make_unique<httplib::Server>();
  // An idle browser connection must not hold Stop() up for long.
  m_server->set_keep_alive_timeout(1);
  m_server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(ReplayPageHtml()), "text/html; charset=utf-8");
  });
  m_server->Get("/replay.json", [file](const httplib::Request&, httplib::Response& res) {
    std::string why;
    auto r = ReadReplayFile(file, why);
    if (!r) {
      res.status = 500;
      res.set_content(why + "\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(ReplayToJson(*r).dump(), "application/json");
  });
  // Binding happens before the thread starts, so the real port is known and a failure can be
  // returned to the caller.
  m_port =
      port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (m_port <= 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    m_server.reset();
    m_port = 0;
    return false;
  }
  m_thread = std::thread([s = m_server.get()] { s->listen_after_bind(); });
  return true;
}

void ReplayServer::Stop() {
  if (!m_server) return;
  // The thread uses the server through a raw pointer, so it must be joined before the server is
  // destroyed.
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}

std::string ReplayServer::Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

}  // namespace ferrox::replay

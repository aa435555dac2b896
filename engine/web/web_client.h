#pragma once
// WebClient: runs WebRequests on libcurl's multi interface. Poll() is called
// once per frame by the Engine and never blocks; finished transfers run their
// callbacks and wake their awaiting routines there. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/web/web_request.h"

namespace engine {

class WebClient {
 public:
  WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;
  /// Aborts transfers still in flight without running their callbacks.
  ~WebClient();

  void Start(const std::shared_ptr<WebRequest::State>& request);
  void Abort(WebRequest::State& request);
  /// Advances transfers and completes the finished ones. Non-blocking.
  void Poll();
  std::size_t inFlight() const { return transfers_.size(); }
  /// Waits up to `ms` for network activity (headless runners only; never inside a frame).
  void WaitForActivity(int ms);

 private:
  struct Transfer;
  void Finish(Transfer& t, int curl_code);
  void Complete(const std::shared_ptr<WebRequest::State>& s);

  void* multi_ = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::vector<std::shared_ptr<WebRequest::State>> finished_;
};

}  // namespace engine

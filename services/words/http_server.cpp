/*
 * Serves HTTP/1.1 by taking each accepted socket through a phase machine on its own strand.
 * OnAccept() asks the connection table for a place under `lock`, then starts a Connection or sends
 * a 503. In a Connection, control goes from Read() through OnRead() and Consume() to Handle() and
 * Answer(), and OnWritten() either begins the next request or lingers and closes. Connections
 * share one Impl: the table, the id map and the counters need `lock`, while `active` and
 * `stopping` are atomic. Bind() has to succeed before Run(), and Run() returns once Stop() has
 * left the io_context without work.
 */
#include "services/words/http_server.h"

#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "services/words/connection_table.h"

namespace ferrox::words {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

// Content-Length is taken from the body even when the body is left out, so a HEAD answer announces
// the length a GET would have had. Extra headers go out verbatim: they must hold no line breaks
// and not repeat the three written here.
std::string Serialize(const HttpResponse& res, bool close, bool withBody) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
  out += "Content-Type: " + res.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  if (withBody) out += res.body;
  return out;
}

// Lingering ends at whichever limit comes first. The byte limit is exceeded, not reached: sixteen
// full 16 KiB reads make exactly 256 KiB and go on, the next byte closes.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 256 * 1024;
constexpr auto kNoteEvery = std::chrono::seconds(5);

}  // namespace

// `why` goes to the peer as well as to the log, so it must be fit for both.
HttpResponse PlainResponse(int status, const std::string& why) {
  HttpResponse res;
  res.status = status;
  res.body = why + "\n";
  res.outcome = why;
  return res;
}

class Connection;

struct HttpServer::Impl {
  Impl(HttpServerSettings s, Handler h, ExchangeLog l, Note n)
      : settings(std::move(s)),
        handler(std::move(h)),
        log(std::move(l)),
        note(std::move(n)),
        table(LimitsFor(settings.maxConnections, settings.maxPerClient)) {}

  void Accept();
  void OnAccept(const std::error_code& ec, tcp::socket socket);
  void Refuse(tcp::socket& socket);
  void Forget(uint64_t id);
  void Progress(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock);
    table.Progress(id, Seconds(Clock::now()));
  }
  void SetBusy(uint64_t id, bool busy) {
    std::lock_guard<std::mutex> guard(lock);
    table.SetBusy(id, busy, Seconds(Clock::now()));
  }
  void NoteLocked(Clock::time_point now, bool final = false);  // holds `lock`

  // Declared first so it is destroyed last: the handlers it still holds own
  // connections, whose sockets and timers need it.
  asio::io_context io;
  // Must stay declared before `table`, whose initializer reads the caps from this member; members
  // are initialized in declaration order.
  HttpServerSettings settings;
  Handler handler;
  ExchangeLog log;
  Note note;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  // Connections from a complete head, or an early error answer, until the answer is written.
  // Changed in SetPhase() alone.
  std::atomic<int> active{0};
  std::atomic<bool> stopping{false};

  mutable std::mutex lock;  // guards what follows
  ConnectionTable table;
  // Finds a connection by id for shedding and stopping. The pointers are weak because pending
  // asynchronous handlers own the connections; Forget() erases the entry.
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> conns;
  // Events since the last summary line; NoteLocked() resets them once they are reported.
  size_t shedCount = 0, clientFullCount = 0, serverFullCount = 0, acceptErrors = 0;
  Clock::time_point lastNote{};
};

// Every step of one connection runs on its strand. One phase at a time,
// changed only through SetPhase().
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, uint64_t id, std::string client)
      : m_server(server),
        m_socket(std::move(socket)),
        m_timer(m_socket.get_executor()),
        m_id(id),
        m_client(std::move(client)),
        m_parser(server.settings.limits) {}

  // Posted because the caller is on the accept path, not on this connection's strand. The idle
  // timeout also covers a peer that connects and sends nothing.
  void Start() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
      self->Arm(self->m_server.settings.idleTimeout, &Connection::Close);
      self->Read();
    });
  }

  /// Chosen to make room: closes now unless a request is being answered,
  /// in which case it closes after the answer. Any thread.
  void Shed() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
      self->m_closeSoon = true;
      // A body still arriving is dropped here, whereas Stop() lets it finish. If an answer is
      // under way, OnWritten() sees m_closeSoon and closes after it.
      if (!Busy(self->m_phase)) self->Close();
    });
  }
  /// The server stops: a request whose head has arrived is still answered;
  /// any other connection closes now. Any thread.
  void Stop() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
      self->m_closeSoon = true;
      if (!InRequest(self->m_phase)) self->Close();
    });
  }

 private:
  // The usual round is kIdle, kReadingHead, kReadingBody, kHandling, kWriting and back to kIdle. A
  // parse error or a missed deadline jumps from reading to kWriting, kLingering follows a last
  // answer, and kClosed is final.
  enum class Phase { kIdle, kReadingHead, kReadingBody, kHandling, kWriting, kLingering, kClosed };
  static bool Reading(Phase p) { return p == Phase::kReadingHead || p == Phase::kReadingBody; }
  // A request counts as in progress once its head has arrived.
  static bool InRequest(Phase p) { return p == Phase::kReadingBody || p == Phase::kHandling || p == Phase::kWriting; }
  static bool Busy(Phase p) { return p == Phase::kHandling || p == Phase::kWriting; }

  // The counter moves only when the in-request state flips: kReadingHead to kReadingBody adds 1,
  // kReadingBody to kHandling adds nothing, kWriting to kIdle takes 1 away.
  void SetPhase(Phase to) {
    const Phase from = m_phase;
    if (from == to) return;
    m_phase = to;
    if (InRequest(from) != InRequest(to)) m_server.active.fetch_add(InRequest(to) ? 1 : -1);
    // Closing skips the busy update because Close() goes on to remove the table entry.
    if (to != Phase::kClosed && Busy(from) != Busy(to)) m_server.SetBusy(m_id, Busy(to));
  }

  // One timer serves each purpose in turn, and arming it replaces the earlier wait. Cancelling
  // cannot recall an expiry that is already queued, so each wait carries a generation. If idle
  // wait 1 expires just as the first byte arrives, the request deadline becomes generation 2 and
  // the late handler, still holding 1, returns without closing.
  void Arm(std::chrono::milliseconds after, void (Connection::*expired)()) {
    const uint64_t gen = ++m_timerGen;
    m_timer.expires_after(after);
    m_timer.async_wait([self = shared_from_this(), gen, expired](const std::error_code& ec) {
      if (ec || gen != self->m_timerGen || self->m_phase == Phase::kClosed) return;
      ((*self).*expired)();
    });
  }
  void Disarm() {
    ++m_timerGen;
    m_timer.cancel();
  }

  void Read() {
    // One read at a time, since reads share m_buf. After a 408 the read begun for the request may
    // still be pending when Linger() asks for another.
    if (m_reading) return;
    m_reading = true;
    m_socket.async_read_some(asio::buffer(m_buf),
                             [self = shared_from_this()](const std::error_code& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const std::error_code& ec, size_t n) {
    m_reading = false;
    if (m_phase == Phase::kClosed) return;
    // The peer's end of stream arrives as an error too. No read is started while a request is
    // handled, so a peer that shuts down its sending side after the request still gets its answer.
    if (ec) return Close();
    // Only the table hears of this. The timer is not rearmed, so a peer sending one byte at a time
    // cannot stretch the request deadline or the lingering time.
    m_server.Progress(m_id);
    if (m_phase == Phase::kLingering) {
      m_lingered += n;
      return m_lingered > kLingerBytes ? Close() : Read();
    }
    if (m_phase != Phase::kIdle && !Reading(m_phase)) return;  // a final answer is on its way
    m_pending.append(m_buf.data(), n);
    Consume();
  }

  // Feeds what arrived to the parser until it wants more, finishes or fails.
  void Consume() {
    // The loop ends on an empty m_pending or at one of the returns, so Feed() must consume
    // something whenever it neither fails nor finishes.
    for (;;) {
      if (m_pending.empty()) return Read();
      // The first byte swaps the idle timeout for the request deadline. For a pipelined request
      // already in m_pending, the clock starts when the previous answer has been written.
      if (m_phase == Phase::kIdle) {
        if (m_closeSoon) return Close();
        SetPhase(Phase::kReadingHead);
        m_requestStart = Clock::now();
        Arm(m_server.settings.requestDeadline, &Connection::OnDeadline);
      }
      const size_t used = m_parser.Feed(m_pending);
      // What stays behind a finished request is the start of the next one; it waits here until
      // OnWritten() calls Consume() again.
      m_pending.erase(0, used);
      // Closes afterwards, because after a parse error nobody can tell where the next request
      // would begin.
      if (m_parser.Failed()) return Answer(PlainResponse(m_parser.errorStatus(), m_parser.errorText()), true);
      if (m_parser.TakeHeadDone()) {
        SetPhase(Phase::kReadingBody);
        // A client whose body came along with the head gets no interim reply. Otherwise parsing
        // pauses until the 100 is written, and Continue() resumes it.
        if (!m_parser.Done() && m_parser.request().ExpectsContinue()) return Continue();
      }
      if (m_parser.Done()) return Handle();
    }
  }

  void Continue() {
    // Static because the buffer must outlive the asynchronous write.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    // Keeps OnDeadline() from starting a 408 while this write is running; two writes at once could
    // mix their bytes.
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(kContinue),
                      [self = shared_from_this()](const std::error_code& ec, size_t) {
                        self->m_writing = false;
                        if (self->m_phase != Phase::kReadingBody) return;
                        if (ec) return self->Close();
                        self->Consume();
                      });
  }

  // The handler runs right here and holds both a serving thread and the strand, so a posted Shed()
  // or Stop() takes effect only after it returns. Its running time counts against no deadline;
  // Answer() arms a new one for sending.
  void Handle() {
    SetPhase(Phase::kHandling);
    Disarm();
    HttpResponse res;
    try {
      res = m_server.handler(m_parser.request(), m_client);
    } catch (const std::exception&) { res = PlainResponse(500, "internal error"); }
    Answer(std::move(res), !m_parser.request().KeepAlive() || m_closeSoon);
  }

  // Three cases meet here: a request still incomplete gets a 408, while a stuck 100 Continue or a
  // stuck answer leaves the stream mid-message, where only closing is possible.
  void OnDeadline() {
    if (Reading(m_phase) && !m_writing) return Answer(PlainResponse(408, "request not received in time"), true);
    Close();  // an answer the peer would not take in time
  }

  // Logs before sending, so the time runs from the first byte to the finished answer and a peer
  // that never reads is logged all the same. `log` is called from the serving threads, possibly
  // several at once. After an early parse error the request fields may be incomplete.
  void Answer(HttpResponse res, bool close) {
    const HttpRequest& req = m_parser.request();
    HttpExchange ex;
    ex.client = m_client;
    ex.method = req.method;
    ex.path = req.path;
    ex.status = res.status;
    ex.bodyBytes = req.body.size();
    ex.outcome = res.outcome;
    ex.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - m_requestStart).count();
    if (m_server.log) m_server.log(ex);

    m_closeAfter = close;
    // Must stay untouched until OnWritten(), as the write reads straight from it.
    m_out = Serialize(res, close, req.method != "HEAD");
    SetPhase(Phase::kWriting);
    // Sending gets a full period of its own: with the default, 10 s to receive and another 10 s to
    // send.
    Arm(m_server.settings.requestDeadline, &Connection::OnDeadline);
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(m_out), [self = shared_from_this()](const std::error_code& ec, size_t) {
      self->m_writing = false;
      self->OnWritten(ec);
    });
  }

  void OnWritten(const std::error_code& ec) {
    if (m_phase == Phase::kClosed) return;
    if (ec) return Close();
    m_out.clear();
    // m_closeSoon may have been set after the answer promised keep-alive; the connection is closed
    // regardless.
    if (m_closeAfter || m_closeSoon) return Linger();
    // Reset only now, since Answer() and Handle() still read the request. Pipelined requests are
    // thus answered one by one, in order.
    m_parser.Reset();
    SetPhase(Phase::kIdle);
    Arm(m_server.settings.idleTimeout, &Connection::Close);
    Consume();  // a pipelined request, or wait for one
  }

  // Closing right away with unread bytes would reset the connection and
  // could destroy the answer before the peer read it: stop sending, read
  // and drop what still comes for a short while, then close.
  void Linger() {
    SetPhase(Phase::kLingering);
    std::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    m_pending.clear();
    Arm(std::chrono::duration_cast<std::chrono::milliseconds>(kLingerTime), &Connection::Close);
    Read();
  }

  // May be called repeatedly; the first call wins. Operations cut off by closing the socket still
  // complete later, hold the object alive until then and return on seeing kClosed. Forget() comes
  // last, so the table place is not given away while the descriptor is open.
  void Close() {
    if (m_phase == Phase::kClosed) return;
    SetPhase(Phase::kClosed);
    Disarm();
    std::error_code ignored;
    m_socket.close(ignored);
    m_server.Forget(m_id);
  }

  HttpServer::Impl& m_server;
  tcp::socket m_socket;
  // Built from m_socket's executor, so it must be declared after it. That executor is a strand,
  // which keeps expiries from running alongside reads and writes.
  asio::steady_timer m_timer;
  const uint64_t m_id;
  const std::string m_client;
  HttpRequestParser m_parser;
  // Held for the connection's whole life: 1024 connections take 16 MiB.
  std::array<char, 16 * 1024> m_buf{};
  std::string m_pending;  // received and not yet parsed; at most one read's worth
  std::string m_out;
  Phase m_phase = Phase::kIdle;
  Clock::time_point m_requestStart{};
  uint64_t m_timerGen = 0;
  size_t m_lingered = 0;
  bool m_reading = false;
  bool m_writing = false;
  bool m_closeAfter = false;
  bool m_closeSoon = false;  // shed or stopping: no further request
};

// Gives each new socket a strand of its own. One accept is pending at a time, because OnAccept()
// asks for the next when it is done.
void HttpServer::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(io),
                        [this](const std::error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void HttpServer::Impl::OnAccept(const std::error_code& ec, tcp::socket socket) {
  if (stopping || !acceptor.is_open()) return;
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    // Out of descriptors or memory: retry shortly rather than spin.
    {
      std::lock_guard<std::mutex> guard(lock);
      ++acceptErrors;
      NoteLocked(Clock::now());
    }
    acceptRetry.expires_after(std::chrono::milliseconds(100));
    acceptRetry.async_wait([this](const std::error_code& e) {
      if (!e) Accept();
    });
    return;
  }
  std::error_code peerError;
  const tcp::endpoint peer = socket.remote_endpoint(peerError);
  if (peerError) return Accept();  // gone already
  asio::ip::address address = peer.address();
  // On a dual-stack socket an IPv4 peer appears as ::ffff:a.b.c.d. Reducing it to a.b.c.d gives
  // the client one count and one name in both forms.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  std::string client = address.to_string();
  socket.set_option(tcp::no_delay(true), peerError);

  std::shared_ptr<Connection> conn, shed;
  ConnectionTable::Verdict verdict;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto now = Clock::now();
    const auto admission = table.Admit(client, Seconds(now));
    verdict = admission.verdict;
    // A newcomer can be admitted and another connection named for shedding in the same verdict. If
    // that one is already going away, the weak pointer is empty and nothing is left to close.
    if (admission.shed) {
      ++shedCount;
      if (auto it = conns.find(*admission.shed); it != conns.end()) shed = it->second.lock();
    }
    if (verdict == ConnectionTable::Verdict::kAdmitted) {
      // Registered under the same lock as the admission, so an id in the table can be found in
      // `conns`. The socket is moved only on this branch; Refuse() needs it intact on the other.
      conn = std::make_shared<Connection>(*this, std::move(socket), admission.id, std::move(client));
      conns.emplace(admission.id, conn);
    } else {
      ++(verdict == ConnectionTable::Verdict::kClientFull ? clientFullCount : serverFullCount);
    }
    if (admission.shed || !conn) NoteLocked(now);
  }
  if (shed) shed->Shed();
  if (conn) {
    conn->Start();
  } else {
    Refuse(socket);
  }
  Accept();
}

// Best effort: the answer fits the socket buffer, so it never blocks.
void HttpServer::Impl::Refuse(tcp::socket& socket) {
  // Built once and reused, so a refusal costs no Connection, timer or table entry.
  static const std::string kBusy = Serialize(PlainResponse(503, "too many connections"), true, true);
  std::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void HttpServer::Impl::Forget(uint64_t id) {
  std::lock_guard<std::mutex> guard(lock);
  table.Remove(id);
  conns.erase(id);
}

// No timer drives this: counts wait for the next event or for Stop(). After a line at 0 s,
// refusals at 1 s and 3 s are only counted, and a shed at 6 s reports all three.
void HttpServer::Impl::NoteLocked(Clock::time_point now, bool final) {
  if (!note || (!final && now - lastNote < kNoteEvery)) return;
  if (shedCount + clientFullCount + serverFullCount + acceptErrors == 0) return;
  lastNote = now;
  const auto& limits = table.limits();
  std::string line = "connections: " + std::to_string(table.Open()) + " open";
  if (shedCount) line += ", shed " + std::to_string(shedCount) + " stalest idle";
  if (clientFullCount)
    line += ", refused " + std::to_string(clientFullCount) + " over the per-client cap of " +
            std::to_string(limits.maxPerClient);
  if (serverFullCount)
    line += ", refused " + std::to_string(serverFullCount) + " at the cap of " + std::to_string(limits.maxConnections);
  if (acceptErrors) line += ", " + std::to_string(acceptErrors) + " accept failures";
  shedCount = clientFullCount = serverFullCount = acceptErrors = 0;
  // Runs with `lock` held, so `note` must not call OpenConnections(), which takes the same mutex.
  note(line);
}

HttpServer::HttpServer(HttpServerSettings settings, Handler handler, ExchangeLog log, Note note)
    : m_impl(std::make_unique<Impl>(std::move(settings), std::move(handler), std::move(log), std::move(note))) {}

// Defined here because Impl is incomplete in the header.
HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& hostIn, int port, std::string& error) {
  std::string host = hostIn;
  // The resolver wants an IPv6 address without its URL-style brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::error_code ec;
  tcp::resolver resolver(m_impl->io);
  const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    error = "cannot resolve " + host + ": " + ec.message();
    return -1;
  }
  // Only the first address found is used, even if the name has several.
  const tcp::endpoint endpoint = found.begin()->endpoint();
  auto& acceptor = m_impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only: a restart may bind over connections in TIME_WAIT, but
  // a second process cannot bind a port that another one listens on.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Each step above runs only if the one before succeeded, so `ec` holds the first failure.
  // Closing the acceptor makes Run() return false.
  if (ec) {
    error = ec == asio::error::address_in_use ? "the address is already in use (another process listens there)"
                                              : ec.message();
    std::error_code ignored;
    acceptor.close(ignored);
    return -1;
  }
  return acceptor.local_endpoint().port();
}

bool HttpServer::Run() {
  Impl& impl = *m_impl;
  if (!impl.acceptor.is_open()) return false;
  // Must be queued before run(), which returns at once when it has no work.
  impl.Accept();
  std::vector<std::thread> extra;
  // The calling thread serves too: 4 threads means 3 extra, and 0 or less still means one.
  for (int i = 1; i < std::max(1, impl.settings.threads); ++i) extra.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (auto& t : extra) t.join();
  return true;
}

void HttpServer::Stop() {
  Impl& impl = *m_impl;
  // All the work is posted, which is why any thread may call this. `stopping` is set first so that
  // an accept completing late is dropped.
  asio::post(impl.io, [&impl] {
    impl.stopping = true;
    std::error_code ignored;
    impl.acceptor.close(ignored);
    impl.acceptRetry.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard<std::mutex> guard(impl.lock);
      impl.NoteLocked(Clock::now(), true);  // what the last summary has not said yet
      for (auto& [id, weak] : impl.conns)
        if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    // Called after `lock` is released; the strong pointers keep the connections alive in between.
    for (auto& c : open) c->Stop();
  });
}

int HttpServer::ActiveRequests() const { return m_impl->active.load(); }

size_t HttpServer::OpenConnections() const {
  std::lock_guard<std::mutex> guard(m_impl->lock);
  return m_impl->table.Open();
}

}  // namespace ferrox::words

// ferrox-room-server — the realtime room server on one UDP port.
#include <CLI/CLI.hpp>

#include "cli/command_line.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>

#include "roomnet/protocol.h"
#include "services/room/room_auth.h"
#include "services/room/room_server.h"
#include "services/room/rooms_file.h"
#include "services/room/voice_server.h"

namespace {
// Set by the signal handler and polled by both service loops, so each thread leaves between two
// frames and shuts its own server down.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// Steady time has no relation to the calendar but never jumps back, so a clock adjustment cannot
// expire peers or reservations early. Log stamps use the system clock instead.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-room-server: lobby, rooms, matchmaking, presence and relaying for the game's matches"};
  std::string listen = "127.0.0.1:5055";
  std::string voiceListen;
  roomserver::VoiceServerSettings voiceSettings;
  std::string auth = "none";
  std::string level = "info";
  int tickUs = 0;
  int voiceTickUs = 500;
  // Zero switches the slow-frame report off entirely, including the reading of the frame's
  // timings.
  int slowFrameMs = 0;
  roomserver::RoomServerSettings settings;
  roomserver::AccountAuthSettings accountAuth;
  std::string account;
  std::string roomsFilePath;
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0 picks a free one)")->capture_default_str();
  app.add_option("--voice-listen", voiceListen,
                 "HOST:PORT of the voice server (port 0 picks a free one); no voice when absent");
  app.add_option("--voice-frames-per-second", voiceSettings.framesPerSecond,
                 "voice frames a client may send per second (a talker sends 50)")
      ->check(CLI::Range(1.0, 1000.0))
      ->capture_default_str();
  app.add_option("--voice-hold-ms", voiceSettings.holdMs,
                 "how long a voice room's first frame waits for its other talkers' frames (one datagram per "
                 "listener for all of them); 0 forwards at once")
      ->check(CLI::Range(0, 20))
      ->capture_default_str();
  app.add_option("--voice-tick-us", voiceTickUs,
                 "shortest voice server frame in microseconds (longer frames send more forwards per datagram)")
      ->check(CLI::Range(0, 20000))
      ->capture_default_str();
  app.add_option("--max-players", settings.maxPlayers, "connected players allowed on this server")
      ->check(CLI::Range(1, 4000))
      ->capture_default_str();
  app.add_option("--send-rate", settings.sendRate, "streaming writes per second announced to clients")
      ->check(CLI::Range(1, 120))
      ->capture_default_str();
  app.add_option("--app-version", settings.appVersion, "client app version served ('*' = any)")->capture_default_str();
  app.add_option("--auth", auth,
                 "authentication mode: none (user ids as given; for tests and tools) or account (the account server "
                 "must vouch for each player's session token)")
      ->check(CLI::IsMember({"none", "account"}))
      ->capture_default_str();
  app.add_option("--account", account, "HOST:PORT of the account server (with --auth account)");
  app.add_option("--auth-timeout-ms", accountAuth.timeoutMs,
                 "refuse a player when the account server has not answered its check within this long")
      ->check(CLI::Range(50, 60000))
      ->capture_default_str();
  app.add_option("--max-pending-auth", accountAuth.maxPending, "session checks in flight at once; more are refused")
      ->check(CLI::Range(1, 4000))
      ->capture_default_str();
  app.add_option("--peer-timeout-ms", settings.peerTimeoutMs, "drop peers silent for this long")
      ->check(CLI::Range(1000, 600000))
      ->capture_default_str();
  app.add_option("--hello-timeout-ms", settings.helloTimeoutMs, "drop peers not admitted within this long")
      ->check(CLI::Range(500, 600000))
      ->capture_default_str();
  app.add_option("--max-unadmitted", settings.maxUnadmitted,
                 "peers that may wait for admission at once (they have slots of their own beside --max-players)")
      ->check(CLI::Range(1, 4000))
      ->capture_default_str();
  app.add_option("--max-unadmitted-per-address", settings.maxUnadmittedPerAddress,
                 "peers of one IP address that may wait for their hello at once")
      ->check(CLI::Range(1, 4000))
      ->capture_default_str();
  app.add_option("--max-message-size", settings.maxMessageSize, "largest accepted message in bytes")
      ->check(CLI::Range(1024, 1 << 24))
      ->capture_default_str();
  app.add_option("--calls-per-second", settings.callsPerSecond, "reliable operations allowed per client per second")
      ->capture_default_str();
  app.add_option("--log-level", level, "debug, info, warning or error")
      ->check(CLI::IsMember({"debug", "info", "warning", "error"}))
      ->capture_default_str();
  app.add_option("--tick-us", tickUs, "shortest server frame in microseconds (longer frames batch more per peer pass)")
      ->check(CLI::Range(0, 50000))
      ->capture_default_str();
  app.add_option("--log-slow-frames-ms", slowFrameMs,
                 "log frames (and the gaps between them) longer than this, with where the time went (0: off)")
      ->check(CLI::Range(0, 10000))
      ->capture_default_str();
  app.add_option("--rooms-file", roomsFilePath,
                 "keep the rooms (players by actor number, master, who reserved each seat) as JSON in this file, "
                 "rewritten atomically when they change");
  // Parsing fills the variables bound above, so nothing before this line may use their values. A
  // returned code ends the program at once, before any socket is opened.
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;

  // Exit code 2 marks a command line that parsed but cannot be used; a server that fails to start
  // gives 1 further down.
  if (!roomnet::SplitHostPort(listen, settings.host, settings.port)) {
    std::cerr << "ferrox-room-server: --listen needs HOST:PORT, got '" << listen << "'\n";
    return 2;
  }
  if (!voiceListen.empty() && !roomnet::SplitHostPort(voiceListen, voiceSettings.host, voiceSettings.port)) {
    std::cerr << "ferrox-room-server: --voice-listen needs HOST:PORT, got '" << voiceListen << "'\n";
    return 2;
  }
  // Stays null with --auth none, and the room server is then built without an authenticator.
  std::unique_ptr<roomserver::Authenticator> authenticator;
  if (auth == "account") {
    // Port 0 is fine for listening, where it picks a free port, but there is nothing to connect to
    // at port 0, so it is refused here.
    if (account.empty() || !roomnet::SplitHostPort(account, accountAuth.host, accountAuth.port) ||
        accountAuth.port == 0) {
      std::cerr << "ferrox-room-server: --auth account needs --account HOST:PORT of the account server\n";
      return 2;
    }
    authenticator = std::make_unique<roomserver::AccountAuthenticator>(accountAuth);
  } else if (!account.empty()) {
    // Refused rather than ignored: an operator who names an account server but forgets --auth
    // account would otherwise run with user ids taken as given.
    std::cerr << "ferrox-room-server: --account is used only with --auth account\n";
    return 2;
  }
  // Derived after parsing so that it follows the option: 50 calls per second give a burst of 100.
  settings.callBurst = 2 * settings.callsPerSecond;
  // The names rank as debug 0, info 1, warning 2 and error 3, and the logger compares this rank
  // with the numeric value of LogLevel, so the enum must keep the same order. With warning chosen,
  // levels 0 and 1 are dropped.
  const int minLevel = level == "debug" ? 0 : level == "info" ? 1 : level == "warning" ? 2 : 3;
  auto logger = [minLevel](roomnet::LogLevel l, std::string_view text) {
    if (int(l) < minLevel) return;
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
    // A string_view need not end in a zero byte, so the length is passed explicitly.
    std::printf("%s %s %.*s\n", stamp, roomnet::ToString(l), int(text.size()), text.data());
    // Flushed per line, since stdout is block-buffered when it goes to a pipe or file and a reader
    // would otherwise see lines late.
    std::fflush(stdout);
  };
  // The authenticator moves into the server, so the local pointer is empty from here on. The
  // logger is copied here and again for voice, both copies with the same level.
  roomserver::RoomServer server(settings, logger, std::move(authenticator));
  if (!server.Start()) return 1;
  // Voice runs on its own thread and port; the tickets are all it shares with the rooms.
  roomserver::VoiceTickets tickets;
  // Declared after the tickets it is given, so it is destroyed before them.
  std::unique_ptr<roomserver::VoiceServer> voice;
  if (!voiceListen.empty()) {
    // Voice takes its peer limit and its per-address waiting limit from the room options, so one
    // setting governs both ports.
    voiceSettings.maxPeers = settings.maxPlayers;
    voiceSettings.maxWaitingPerAddress = settings.maxUnadmittedPerAddress;
    voice = std::make_unique<roomserver::VoiceServer>(voiceSettings, tickets, logger);
    if (!voice->Start()) return 1;
    // Must follow the voice server's start: with port 0 the real port is known only once it is
    // bound.
    server.SetVoice(&tickets, voice->port());
  }
  // Always printed: tools that start the server on port 0 read the real port here.
  std::printf("listening on %s:%u\n", settings.host.c_str(), unsigned(server.port()));
  if (voice) std::printf("voice listening on %s:%u\n", voiceSettings.host.c_str(), unsigned(voice->port()));
  std::fflush(stdout);
  // The thread starts only after every early return is behind, because destroying a thread that is
  // still joinable terminates the process.
  std::thread voiceThread;
  if (voice)
    voiceThread = std::thread([&] {
      while (!g_stop) {
        const auto start = std::chrono::steady_clock::now();
        voice->Service(NowMs(), 1);
        const auto spent = std::chrono::steady_clock::now() - start;
        // Sleeps only for what is left of the tick: at 500 us, a pass that took 180 us sleeps 320,
        // and one that took 700 goes straight on. A tick of 0 never sleeps.
        if (spent < std::chrono::microseconds(voiceTickUs))
          std::this_thread::sleep_for(std::chrono::microseconds(voiceTickUs) - spent);
      }
      // Runs on the voice thread, after its last pass, so the voice server is serviced and shut
      // down by the same thread.
      voice->Shutdown();
    });
  // Installed once both servers have started. Until here either signal has its default effect and
  // ends the process outright.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Starting value for the gap measurement, so the first pass has a previous end to compare with.
  auto lastEnd = std::chrono::steady_clock::now();
  std::unique_ptr<roomserver::RoomsFile> roomsFile;
  if (!roomsFilePath.empty()) roomsFile = std::make_unique<roomserver::RoomsFile>(roomsFilePath);
  std::int64_t nextRoomsLook = 0;
  std::string roomsFileError;
  while (!g_stop) {
    const auto start = std::chrono::steady_clock::now();
    server.Service(NowMs(), 1);
    // Looked at ten times a second: a reader sees every room that lasts longer.
    if (roomsFile && NowMs() >= nextRoomsLook) {
      // The next look is counted from now, not from the planned time, so a long stall leads to one
      // update rather than a burst of catching up.
      nextRoomsLook = NowMs() + 100;
      std::string error;
      // A failure that repeats with the same text is logged once, not ten times a second. Another
      // text is logged again, and so is the same one after a look that left the text empty.
      if (!roomsFile->Update(server, error) && error != roomsFileError)
        logger(roomnet::LogLevel::Warning, "rooms file: " + error);
      roomsFileError = error;
    }
    const auto end = std::chrono::steady_clock::now();
    // Includes the rooms file update, so a slow write shortens the sleep below instead of
    // stretching the frame period.
    const auto spent = end - start;
    if (slowFrameMs > 0) {
      const auto& f = server.lastFrame();
      const auto gapUs = std::chrono::duration_cast<std::chrono::microseconds>(start - lastEnd).count();
      // The gap contains the deliberate sleep, which lasts at most tickUs, so that much is added
      // to its limit. With 20 ms and a tick of 5000 us, a frame is reported above 20000 us but a
      // gap only above 25000.
      if (f.totalUs() > slowFrameMs * 1000 || gapUs > std::int64_t(slowFrameMs) * 1000 + tickUs)
        logger(roomnet::LogLevel::Warning, "slow frame: " + std::to_string(f.events) + " events, read " +
                                               std::to_string(f.readUs) + " us, handle " + std::to_string(f.handleUs) +
                                               " us, timers " + std::to_string(f.timersUs) + " us, send " +
                                               std::to_string(f.sendUs) + " us; " + std::to_string(gapUs) +
                                               " us since the last frame");
    }
    // Taken before the sleep and after the rooms file update, so time spent on the file counts in
    // neither the server's own timings nor the gap.
    lastEnd = end;
    if (spent < std::chrono::microseconds(tickUs))
      std::this_thread::sleep_for(std::chrono::microseconds(tickUs) - spent);
  }
  server.Shutdown();
  // The voice thread borrows locals of main by reference, so it has to end before they do. The
  // join also makes its final statistics readable here without a lock.
  if (voiceThread.joinable()) voiceThread.join();
  const auto& st = server.stats();
  // The casts match the %llu conversions whatever integer type the counters have. Calls and
  // streams dropped by rate limits are added into one figure.
  std::printf("stopped: %llu connects, %llu refusals, %llu time-outs, %llu messages in, %llu dropped by rate limits\n",
              (unsigned long long)st.connects, (unsigned long long)st.refusals, (unsigned long long)st.timeouts,
              (unsigned long long)st.messagesIn, (unsigned long long)(st.rateLimitedCalls + st.rateLimitedStreams));
  if (voice) {
    const auto& vs = voice->stats();
    std::printf(
        "voice: %llu connects, %llu refusals, %llu time-outs, %llu frames in, %llu delivered, %llu dropped by rate "
        "limits\n",
        (unsigned long long)vs.connects, (unsigned long long)vs.refusals, (unsigned long long)vs.timeouts,
        (unsigned long long)vs.framesIn, (unsigned long long)vs.deliveries, (unsigned long long)vs.rateLimited);
  }
  return 0;
}

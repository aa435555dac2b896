/*
 * Runs a set of client processes side by side and turns each one's output into a result.
 * RunClients starts them, then loops: it collects reports, counts outcomes, prints progress, calls
 * onPoll and pauses 50 ms. The loop ends when no client is running, or when the time limit or a
 * stop request makes it terminate the rest. A client's done flag marks its result as settled, and
 * an ended value below 0 means its end time is not yet stamped.
 */
#include "game/bots/client_group.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "game/bots/stop_signals.h"

namespace ferrox::bots {

namespace fs = std::filesystem;

std::string Seconds(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(2) << s;
  return o.str();
}

namespace {

// Each alternative nickname becomes its own --try-nick pair, in order. The time-out is cut to
// whole seconds, so 29.9 is passed as 29.
std::vector<std::string> ClientArgs(const std::string& binDir, const std::string& varDir, const FleetMember& b,
                                    const std::string& account, const std::string& wordsUrl, double clientTimeout) {
  std::vector<std::string> a{binDir + "/ferrox",
                             "client",
                             "--bot",
                             b.name,
                             "--data-dir",
                             varDir + "/bots/" + b.name,
                             "--account",
                             account,
                             "--words",
                             wordsUrl,
                             "--nick",
                             b.nick,
                             "--timeout",
                             std::to_string(static_cast<int>(clientTimeout)),
                             "--replays",
                             varDir + "/replays"};
  for (const auto& t : b.nickTries) {
    a.push_back("--try-nick");
    a.push_back(t);
  }
  return a;
}

void Collect(Client& c) {
  for (const auto& line : c.process.ReadLines())
    if (BotResult r; ParseBotResult(line, r)) {
      c.result = r;
      c.done = true;
    }
  if (!c.done)
    if (auto status = c.process.Poll()) {
      // The child may have written its report between the first read and its end, so the pipe is
      // drained once more before the whole output is searched.
      c.process.ReadLines();
      for (const auto& line : c.process.Output())
        if (BotResult r; ParseBotResult(line, r)) c.result = r, c.done = true;
      if (!c.done) {
        c.result.bot = c.member.name;
        c.result.failure = "client exited with status " + std::to_string(*status) + " without a report";
        c.done = true;
      }
    }
}

// A client past its group's time: stopped, and its own last report (if it
// managed one) kept after `why`.
void StopLate(Client& c, const std::string& why, double elapsed) {
  // Stopping comes before reading, so a report written in answer to the signal is still found. The
  // status is set to Failed even if that report says otherwise, and its own failure text follows
  // why, as in "interrupted; no room".
  c.process.Stop();
  c.process.ReadLines();
  BotResult last;
  bool reported = false;
  for (const auto& line : c.process.Output())
    if (BotResult r; ParseBotResult(line, r)) last = r, reported = true;
  if (reported) c.result = last;
  c.result.bot = c.member.name;
  c.result.status = BotStatus::Failed;
  c.result.failure = why + (reported && !last.failure.empty() ? "; " + last.failure : std::string());
  c.result.seconds = elapsed;
  c.done = true;
}

}  // namespace

void RunClients(std::vector<Client>& clients, const PlaySettings& st, const ClientGroup& group,
                const std::string& account, const std::string& wordsUrl, PlayClock& clock, std::ostream& out,
                const std::function<void()>& onPoll) {
  const auto start = clock.Now();
  auto sinceRun = [&] { return std::chrono::duration<double>(clock.Now() - group.runStart).count(); };
  for (auto& c : clients) {
    c.started = sinceRun();
    const std::string dir = st.varDir + "/bots/" + c.member.name;
    fs::create_directories(dir);
    c.result.bot = c.member.name;
    std::vector<std::string> args = ClientArgs(st.binDir, st.varDir, c.member, account, wordsUrl, group.clientTimeout);
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    if (!c.process.Start(args, dir + "/client.log")) {
      c.result.failure = c.process.Error();
      c.done = true;
    }
  }
  const bool tty = group.progress && ::isatty(STDOUT_FILENO);
  std::string last;
  for (;;) {
    std::size_t ready = 0, failed = 0;
    for (auto& c : clients) {
      if (!c.done) Collect(c);
      // Stamped on the first pass that finds the client done; later passes keep that time.
      if (c.done && c.ended < 0) c.ended = sinceRun();
      if (c.done) (c.result.status == BotStatus::Ready ? ready : failed)++;
    }
    const double elapsed = std::chrono::duration<double>(clock.Now() - start).count();
    const std::size_t running = clients.size() - ready - failed;
    std::ostringstream line;
    line << group.phase << ": " << ready << "/" << clients.size() << " ready, " << failed << " failed, " << running
         << " running";
    // Elapsed time is left out of the comparison, so a line is printed only when the counts
    // change.
    if (group.progress && line.str() != last) {
      last = line.str();
      if (tty)
        out << "\r" << last << " (" << Seconds(elapsed) << " s)   " << std::flush;
      else
        out << last << "\n" << std::flush;
    }
    onPoll();
    // Tested before the time limit, so a group that finishes on its last pass is not called late.
    if (running == 0) break;
    // Read once, so the decision and the failure text agree even if a signal arrives in between.
    const bool interrupted = StopSignals::Requested();
    if (elapsed > group.timeoutSeconds || interrupted) {
      // All are told at once; each writes its last step before it is waited for.
      for (auto& c : clients)
        if (!c.done) c.process.Terminate();
      for (auto& c : clients)
        if (!c.done)
          StopLate(c,
                   interrupted ? std::string("interrupted")
                               : "no report within " + std::to_string(static_cast<int>(group.timeoutSeconds)) + " s",
                   elapsed);
      // The stamping at the top of the loop is not reached again after the break.
      for (auto& c : clients)
        if (c.ended < 0) c.ended = sinceRun();
      break;
    }
    clock.Pause(std::chrono::milliseconds(50));
  }
  if (tty) out << "\n";
}

}  // namespace ferrox::bots

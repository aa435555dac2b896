// ferrox-acct: talks to an account server through the game's own client
// code (NetMgr, the receive threads, GameApp's main-thread queue and the
// event bus in a headless engine frame loop) and prints what arrives.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/core/md5.h"
#include "client/net/messages/all_messages.h"
#include "cli/command_line.h"
#include "client/net/net_mgr.h"
#include "client/net/tool/acct_describe.h"
#include "client/net/wire/catalogue.h"
#include "client/net/wire/extra_fields.h"
#include "client/net/wire/message_json.h"
#include "client/net/wire/proto_codec.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"

namespace ferrox {
namespace {

constexpr const char* kFooter = R"(
Messages are named as in the catalogue: requests C2S... (C2SAccountLogin,
C2CRankIdInfo, ...), replies S2C... (S2CAccountLogin, ...). The "Request" /
"Response" class suffix is accepted too. JSON fields are the catalogue's field
names ("szAccounts", "bSuccess"); unset numbers are sent as 0, unset strings
are not sent.

Output (one JSON object per line, keys in this order, fields in tag order,
every field printed, zeros included; string bytes that are not UTF-8 print
as U+FFFD; a login reply's session token prints as (hidden) unless
send --show-secrets is given):
  send    {"event":"Enum_S2CAccountLogin","data":{"bSuccess":1,...}}
          {"event":"Discconnect_Notify","data":null}
  encode  0800010F08011002                 (the framed packet, upper-case hex)
  decode  {"message":"S2CRankListResult","msgid":3841,"len":8,"data":{...}}

Exit status: 0 done (send: every --wait key arrived); 1 no reply in time
(send: the server took the request and said nothing, or the connect did not
finish) or a body that does not decode (decode); 2 bad usage or bad input;
3 connection refused; 4 connection reset, or closed by the server before the
reply; 5 host or network unreachable. The cause is printed on standard error.

Examples:
  ferrox-acct fields C2SAccountLogin
  ferrox-acct --port 9002 send C2SAccountLogin '{"szAccounts":"a","szPassWord":"..."}' \
      --wait Enum_S2CAccountLogin --wait Enum_S2CUpdatePlayerInfo --timeout 5
  ferrox-acct encode C2SRankListInfo '{"userid":1,"page":2}'
  ferrox-acct decode S2CRankIdInfoResult 060002 0F0809)";

// The entry belongs to the catalogue's static table and is not owned here. isRequest tells which
// of its two prototypes the name meant.
struct Resolved {
  const wire::CatalogueEntry* entry = nullptr;
  bool isRequest = false;
  std::string name;  // message type name
};

// At most one suffix is cut, and only when something remains before it: "C2SAccountLoginRequest"
// becomes "C2SAccountLogin", while a bare "Request" is looked up unchanged. On failure the reason
// is already on stderr, so callers just return 2.
bool Resolve(std::string name, Resolved* out) {
  for (const char* suffix : {"Request", "Response"}) {
    std::string s(suffix);
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      name.resize(name.size() - s.size());
      break;
    }
  }
  out->entry = wire::FindByMessageName(name, &out->isRequest);
  out->name = name;
  if (!out->entry) {
    std::cerr << "ferrox-acct: unknown message '" << name << "' (ferrox-acct --help lists them)\n";
    return false;
  }
  return true;
}

// Tries each compiled request class until its kId equals the id. The result is null when no class
// matches, and callers use it without a test, so each catalogue id needs a request class in
// ForEachMessagePair.
std::unique_ptr<IRequest> MakeRequest(std::uint16_t id) {
  std::unique_ptr<IRequest> out;
  ForEachMessagePair([&]<class Req, class Resp>() {
    if (Req::kId == id) out = std::make_unique<Req>();
  });
  return out;
}

bool FillFromJson(const std::string& text, google::protobuf::Message* m) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    std::cerr << "ferrox-acct: not valid JSON: " << text << "\n";
    return false;
  }
  std::string error;
  // Names are checked before conversion so that a misspelt key is answered with a suggestion. The
  // || stops at the first failure, and error then holds that one's message.
  if (!acct::CheckFieldNames(j, m->GetDescriptor(), &error) || !wire::MessageFromJson(j, m, &error)) {
    std::cerr << "ferrox-acct: " << error << "\n";
    return false;
  }
  return true;
}

// Flushed after every line so that a program reading through a pipe sees each event when it
// arrives, not when the buffer fills.
void PrintLine(const nlohmann::ordered_json& j) {
  std::string line = wire::JsonLine(j);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Both branches yield a whole packet with header. For C2SRankListInfo {"userid":1,"page":2} the
// output 0800010F08011002 reads as len 8, id 0x0F01 (both low byte first), then the body 08 01 10
// 02: field 1 = 1, field 2 = 2.
int Encode(const std::string& message, const std::string& json) {
  Resolved r;
  if (!Resolve(message, &r)) return 2;
  std::vector<std::uint8_t> packet;
  if (r.isRequest) {
    // The client's own path: the request envelope frames itself.
    std::unique_ptr<IRequest> req = MakeRequest(r.entry->id);
    if (!FillFromJson(json, &req->Message())) return 2;
    auto framed = req->Encode();
    if (!framed) {
      std::cerr << "ferrox-acct: " << r.name << " could not be encoded\n";
      return 2;
    }
    packet = std::move(*framed);
  } else {
    std::unique_ptr<google::protobuf::Message> m(r.entry->response->New());
    if (!FillFromJson(json, m.get())) return 2;
    std::string body, error;
    // A reply has no envelope that encodes it, so the size limit RequestBase::Encode applies to
    // requests is repeated here; a larger body would not fit the 16-bit len.
    if (!wire::EncodeMessage(*m, &body, &error) || body.size() > kMaxBodySize) {
      std::cerr << "ferrox-acct: " << r.name << " could not be encoded " << error << "\n";
      return 2;
    }
    packet = FramePacket(r.entry->id, body);
  }
  std::cout << ToHex(packet.data(), packet.size()) << std::endl;
  return 0;
}

// The hex arguments are joined before parsing, so a space may fall anywhere, even inside a byte.
// "060002 0F0809" becomes 06 00 02 0F 08 09: len 6, id 0x0F02, and a body that sets field 1 to 9.
int Decode(const std::string& message, const std::vector<std::string>& hexParts) {
  Resolved r;
  if (!Resolve(message, &r)) return 2;
  std::string hex;
  for (const auto& part : hexParts) hex += part;
  std::vector<std::uint8_t> packet;
  if (!FromHex(hex, &packet)) {
    std::cerr << "ferrox-acct: not hexadecimal bytes: " << hex << "\n";
    return 2;
  }
  if (packet.size() < kPakHeadSize) {
    std::cerr << "ferrox-acct: " << packet.size() << " bytes cannot hold the 4-byte header\n";
    return 2;
  }
  PakHead head = ReadPakHead(packet.data());
  // len counts the header too and must equal the bytes given, so the input is exactly one packet:
  // a truncated one or two in a row are refused.
  if (head.len != packet.size() || head.len < kPakHeadSize) {
    std::cerr << "ferrox-acct: header says len " << head.len << " but " << packet.size() << " bytes were given\n";
    return 2;
  }
  // Request and reply share an id, so this catches a wrong pair but not a wrong direction; that
  // choice rests on the name alone.
  if (head.msgid != r.entry->id) {
    std::cerr << "ferrox-acct: header id 0x" << std::hex << head.msgid << " is not the id 0x" << r.entry->id << " of "
              << r.name << "\n";
    return 2;
  }
  const google::protobuf::Message* proto = r.isRequest ? r.entry->request : r.entry->response;
  std::unique_ptr<google::protobuf::Message> m(proto->New());
  std::string error;
  // A failed decode does not stop the output: the line is still printed with what the message
  // holds, plus an "error" key, and the exit status becomes 1.
  bool ok = wire::DecodeMessage(packet.data() + kPakHeadSize, packet.size() - kPakHeadSize, m.get(), &error);
  nlohmann::ordered_json out;
  out["message"] = r.name;
  out["msgid"] = head.msgid;
  out["len"] = head.len;
  out["data"] = wire::MessageToJson(*m);
  if (auto meaning = acct::ResultMeanings(m->GetDescriptor(), out["data"]); !meaning.is_null())
    out["meaning"] = meaning;
  if (!ok) out["error"] = error;
  PrintLine(out);
  return ok ? 0 : 1;
}

// Returned by Send according to the cause of a link failure. 0, 1 and 2 are used for success, no
// reply or undecodable body, and bad input.
constexpr int kExitRefused = 3, kExitReset = 4, kExitUnreachable = 5;

// Works from descriptors alone, without a connection. The heading also names the other message of
// the pair, so a reader can go on to its fields.
int Fields(const std::string& message) {
  Resolved r;
  if (!Resolve(message, &r)) return 2;
  const google::protobuf::Message* proto = r.isRequest ? r.entry->request : r.entry->response;
  const google::protobuf::Message* other = r.isRequest ? r.entry->response : r.entry->request;
  std::cout << r.name << " (" << (r.isRequest ? "request" : "reply") << ", id 0x" << std::hex << std::uppercase
            << std::setw(4) << std::setfill('0') << r.entry->id << std::dec << "; its "
            << (r.isRequest ? "reply" : "request") << " is " << other->GetDescriptor()->name() << ")\n"
            << acct::FieldsText(proto->GetDescriptor());
  return 0;
}

// The initial values double as the defaults shown in the help, because main binds the command-line
// options straight to these members.
struct SendOptions {
  std::string host = "127.0.0.1";
  int port = 9002;
  std::string message;
  std::string json;
  std::vector<std::string> wait;
  double timeout = 5.0;
  std::string dataPath;
  bool showSecrets = false;
  std::string signIn;  // JSON file with "account" and "password": sign in first, send with that session
};

// Reads {"account": ..., "password": ...} from `path`; false (said on stderr) when it cannot.
bool ReadCredentials(const std::string& path, std::string* account, std::string* password) {
  std::ifstream in(path);
  const auto j = nlohmann::json::parse(in, nullptr, false);
  if (!in.good() && !in.eof()) {
    std::cerr << "ferrox-acct: cannot read --sign-in file " << path << "\n";
    return false;
  }
  // Text that is not JSON gives a discarded value, which is no object either, so it is refused
  // here along with missing or non-string members. The outputs are written only once both strings
  // are known to exist.
  if (!j.is_object() || !j.contains("account") || !j["account"].is_string() || !j.contains("password") ||
      !j["password"].is_string()) {
    std::cerr << "ferrox-acct: --sign-in file " << path
              << " must be a JSON object with string \"account\" and "
                 "\"password\"\n";
    return false;
  }
  *account = j["account"].get<std::string>();
  *password = j["password"].get<std::string>();
  return true;
}

// Arguments are checked first, then the engine and GameApp are built, the listeners registered,
// the link opened, an optional login made, and the request sent. From then on frames are stepped
// until the awaited events have come. Replies are posted by receive threads and reach the
// listeners through the main-thread queue, so without eng.Step nothing would be printed or struck
// off.
int Send(const SendOptions& o) {
  Resolved r;
  if (!Resolve(o.message, &r)) return 2;
  if (!r.isRequest) {
    std::cerr << "ferrox-acct: " << r.name << " is a reply; send takes a request (C2S...)\n";
    return 2;
  }
  // Filled before any connection is opened, so a mistake in the JSON costs no network traffic.
  std::unique_ptr<IRequest> req = MakeRequest(r.entry->id);
  if (!FillFromJson(o.json, &req->Message())) return 2;

  // Serves twice: it validates the --wait keys, and it is the list of events to subscribe to.
  // Every known event is therefore printed, awaited or not.
  std::set<std::string> known;
  for (const wire::CatalogueEntry& e : wire::Catalogue()) known.insert("Enum_" + e.response->GetDescriptor()->name());
  known.insert("Discconnect_Notify");
  std::set<std::string> pending;
  for (const std::string& key : o.wait) {
    if (!known.count(key)) {
      std::cerr << "ferrox-acct: --wait " << key << " is not an event key (Enum_S2C... or Discconnect_Notify)\n";
      return 2;
    }
    // Being a set, it folds a key given twice into one, which a single arrival satisfies.
    pending.insert(key);
  }
  // Without --wait, wait for the reply that shares the request's id.
  if (pending.empty()) pending.insert("Enum_" + r.entry->response->GetDescriptor()->name());

  engine::EngineSettings settings;
  settings.dataPath = o.dataPath;
  engine::Engine eng(settings);
  GameApp& app = eng.scene().CreateObject("GameApp").AddComponent<GameApp>();
  app.host = o.host;
  app.port = o.port;

  // Each handler gets its index in keys as its tag, so the cleanup loops can name it again as the
  // pair keys[i], i. The login listener further down uses -1 to stay clear of them.
  int tag = 0;
  std::vector<std::string> keys(known.begin(), known.end());
  for (const std::string& key : keys) {
    EventDispatch::instance().AddEvent(
        key, EventHandler(&app, tag++, [&pending, key, showSecrets = o.showSecrets](const engine::ParamArr& args) {
          nlohmann::ordered_json line;
          line["event"] = key;
          // An event without a response object, such as a disconnect notice, leaves resp null and
          // prints "data":null.
          auto resp = args.empty() ? nullptr : args[0].AsShared<IResponse>();
          line["data"] = resp ? nlohmann::ordered_json(wire::MessageToJson(resp->Message())) : nlohmann::ordered_json();
          if (resp)
            if (auto meaning = acct::ResultMeanings(resp->Message().GetDescriptor(), line["data"]); !meaning.is_null())
              line["meaning"] = meaning;
          // A session token is as good as the password for a day: not on a terminal or in a pasted log.
          if (!showSecrets && line["data"].is_object() && line["data"].contains("szSession") &&
              !line["data"]["szSession"].get<std::string>().empty())
            line["data"]["szSession"] = "(hidden)";
          PrintLine(line);
          // Erasing a key that is not awaited does nothing, so unexpected events pass through
          // without ending the wait.
          pending.erase(key);
        }));
  }

  NetMgr& mgr = NetMgr::instance();
  if (!mgr.ConnectAccServer()) {
    std::cerr << "ferrox-acct: --host must be a numeric IPv4 address and --port 0-65535\n";
    return 2;
  }
  // One deadline covers sign-in, sending and waiting together: with a timeout of 5, a login that
  // takes 2 seconds leaves 3 for the request.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
  // The printing handlers are already in place, so the login reply appears as an ordinary event
  // and also strikes Enum_S2CAccountLogin from pending.
  if (!o.signIn.empty()) {
    // The token stays in this process: it is never printed, only sent.
    std::string account, password;
    if (!ReadCredentials(o.signIn, &account, &password)) return 2;
    std::string token;
    // A second listener on the same key reads the token from the typed message itself, because the
    // printed JSON may have had it replaced by "(hidden)".
    EventDispatch::instance().AddEvent(S2CAccountLoginResponse::EventKey(),
                                       EventHandler(&app, -1, [&token](const engine::ParamArr& args) {
                                         if (auto res = ResponseFrom<S2CAccountLoginResponse>(args))
                                           token = res->data.szsession();
                                       }));
    C2SAccountLoginRequest login;
    login.data.set_szaccounts(account);
    // The password from the file is hashed here, whereas a szPassWord given in the JSON argument
    // of send goes out as typed.
    login.data.set_szpassword(MD5::GetMD5Hash(password));
    std::uint64_t sent = 0;
    // SendData is repeated until it returns non-zero and then left alone, so the login goes out
    // once while the frames keep delivering replies. A link failure ends the loop before the
    // deadline.
    while (token.empty() && std::chrono::steady_clock::now() < deadline && !mgr.LastFailure()) {
      if (!sent) sent = mgr.SendData(login);
      eng.Step(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The lambda refers to token, a local of this block, so it has to leave the dispatcher before
    // the block ends.
    EventDispatch::instance().RemoveEvent(S2CAccountLoginResponse::EventKey(), EventHandler(&app, -1, nullptr));
    if (token.empty()) {
      std::cerr << "ferrox-acct: could not sign in as " << account << " (see the login reply above)\n";
      for (int i = 0; i < tag; ++i) EventDispatch::instance().RemoveEvent(keys[i], EventHandler(&app, i, nullptr));
      mgr.Shutdown();
      return 1;
    }
    // Extra is appended after the encoded fields by RequestBase::Encode, so the session travels
    // with this request without being part of its message type. It counts towards the body size
    // limit.
    wire::AppendExtraString(&req->Extra(), wire::kSessionField, token);
    while (mgr.accsocket()->isConnecting) {  // the next request would be dropped while the login's link is busy
      eng.Step(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A zero return means the request was not taken, so it is offered again after another frame
  // until the deadline.
  while (!mgr.SendData(*req) && std::chrono::steady_clock::now() < deadline) {
    eng.Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Frames run until every awaited key has been published and the queue is
  // drained, or the network has said no and nothing more can come.
  std::optional<LinkFailure> failure;
  while (!(pending.empty() && app.pendingCount() == 0)) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    eng.Step(1.0f / 60);
    failure = mgr.LastFailure();
    // A failure alone does not end the wait: replies received before the link broke may still be
    // in progress or queued, so the socket must be idle and the queue empty too.
    if (failure && mgr.accsocket()->Idle() && app.pendingCount() == 0) {
      eng.Step(1.0f / 60);  // a disconnect notice posted with the failure is still printed
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // These states are read before Shutdown, while the link is still as the wait left it. The
  // failure is asked for once more in case the loop ended on the deadline before seeing it.
  const bool done = pending.empty();
  const bool connecting = mgr.accsocket()->isConnecting;
  if (!failure) failure = mgr.LastFailure();
  // The dispatcher is a singleton, while the handlers refer to pending and app, which end with
  // this function.
  for (int i = 0; i < tag; ++i) EventDispatch::instance().RemoveEvent(keys[i], EventHandler(&app, i, nullptr));
  mgr.Shutdown();
  // Success is tested before failure: if the awaited reply came and the server then closed the
  // link, the status is still 0.
  if (done) return 0;
  std::string missing;
  for (const auto& k : pending) missing += " " + k;
  if (failure) {
    std::cerr << "ferrox-acct: " << DescribeLinkFailure(*failure) << "; gave up waiting for" << missing << "\n";
    // Only these causes have a status of their own; any other link failure ends as 1, like a
    // timeout.
    const std::string cause = LinkFailureCause(*failure);
    if (cause == "refused") return kExitRefused;
    if (cause == "reset" || cause == "closed") return kExitReset;
    if (cause == "unreachable") return kExitUnreachable;
    return 1;
  }
  if (connecting)
    std::cerr << "ferrox-acct: timed out after " << o.timeout << " s connecting to " << o.host << ":" << o.port << "\n";
  else
    std::cerr << "ferrox-acct: timed out after " << o.timeout << " s waiting for" << missing
              << " (the server took the request and has not answered)\n";
  return 1;
}

}  // namespace
}  // namespace ferrox

// Options are bound by reference to so, message, json and hex, which must therefore outlive Parse.
// The message list is added to the footer at run time, so the help follows the catalogue when
// entries change.
int main(int argc, char** argv) {
  using namespace ferrox;
  CLI::App cli{"ferrox-acct: send account-server requests and print the replies, or encode/decode packets"};
  cli.footer(std::string(kFooter) + "\n\nMessages (request -> reply, id):\n" + acct::MessageList());
  cli.require_subcommand(1);
  SendOptions so;
  // Host, port and data path belong to the program and not to send, so they stand before the
  // subcommand, as in the footer's examples.
  cli.add_option("--host", so.host, "account-server IPv4 address")->capture_default_str();
  cli.add_option("--port", so.port, "account-server TCP port")->capture_default_str();
  cli.add_option("--data-path", so.dataPath,
                 "writable data directory; the debug log goes to DIR/log/debugInfo.txt (default: the engine's)");

  CLI::App* send = cli.add_subcommand("send",
                                      "send one request on a new connection and print every event until "
                                      "the awaited keys arrived");
  send->add_option("MESSAGE", so.message, "request message, e.g. C2SAccountLogin")->required();
  send->add_option("JSON", so.json, "the message's fields as a JSON object")->required();
  send->add_option("--wait", so.wait,
                   "event key to wait for, repeatable (default: the reply of the same id, e.g. Enum_S2CAccountLogin)");
  send->add_option("--timeout", so.timeout, "seconds to wait before giving up (exit 1)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  send->add_flag("--show-secrets", so.showSecrets, "print a login reply's session token instead of (hidden)");
  send->add_option("--sign-in", so.signIn,
                   "JSON file with \"account\" and \"password\": sign in with them first and send the request "
                   "with that session (the token is never printed)");

  // Shared by encode, fields and decode, which works because exactly one subcommand is accepted
  // per run.
  std::string message, json;
  std::vector<std::string> hex;
  CLI::App* encode = cli.add_subcommand("encode", "print the framed packet of a message as hex");
  encode->add_option("MESSAGE", message, "message name (C2S... or S2C...)")->required();
  encode->add_option("JSON", json, "the message's fields as a JSON object")->required();
  CLI::App* fields = cli.add_subcommand("fields", "print a message's fields with their types and tags");
  fields->add_option("MESSAGE", message, "message name (C2S... or S2C...)")->required();
  CLI::App* decode = cli.add_subcommand("decode", "print a framed packet (hex) as JSON");
  decode->add_option("MESSAGE", message, "message name (C2S... or S2C...)")->required();
  decode->add_option("HEX", hex, "the packet, header included; spaces allowed")->required();

  // A value from Parse ends the program with that status. Otherwise one subcommand was given, so
  // once the other three are ruled out it must be decode.
  if (auto rc = cli::Parse(cli, argc, argv)) return *rc;
  if (*send) return Send(so);
  if (*encode) return Encode(message, json);
  if (*fields) return Fields(message);
  return Decode(message, hex);
}

// Fuzzes request decoding and dispatch of the account server: the input is a
// stream of framed packets, handled against an in-memory store. Every
// accepted request must be answered exactly once, with packets that fit the
// client's buffer and decode as the reply type of their id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/net/wire/catalogue.h"
#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"
#include "services/account/account_service.h"
#include "services/account/request_dispatch.h"
#include "services/account/result_committer.h"
#include "services/account/sqlite_store.h"

using namespace ferrox::account;

namespace {

struct World {
  std::unique_ptr<SqliteStore> store;
  ManualClock clock;
  PasswordHasher hasher{"fuzzing-pepper-0123456789", HashCost{1, 8 * 1024}};
  RankIndex ranking;
  std::unique_ptr<AccountService> service;
  std::unique_ptr<InlineResultSink> results;
  std::unique_ptr<RequestDispatch> dispatch;

  World() {
    std::string error;
    store = SqliteStore::Open(":memory:", &error);
    if (!store) std::abort();
    service = std::make_unique<AccountService>(*store, ranking, hasher, clock, ServiceConfig{});
    service->LoadRanking();
    // A few accounts so that friend and result requests reach real rows.
    for (int i = 1; i <= 4; ++i) {
      service->Register("player" + std::to_string(i), "E10ADC3949BA59ABBE56E057F20F883E");
      service->RegisterNick(static_cast<Uid>(i), "Nick" + std::to_string(i), 0, 0);
    }
    results = std::make_unique<InlineResultSink>(*service);
    DispatchContext ctx;
    ctx.service = service.get();
    ctx.results = results.get();
    ctx.hashing = [](std::function<void()> f) { f(); };
    ctx.storage = [](std::function<void()> f) { f(); };
    dispatch = std::make_unique<RequestDispatch>(std::move(ctx));
  }
};

void CheckReply(std::uint16_t id, const Reply& reply) {
  const ferrox::wire::CatalogueEntry* entry = ferrox::wire::FindById(id);
  std::size_t pos = 0;
  while (pos < reply.packets.size()) {
    if (reply.packets.size() - pos < ferrox::kPakHeadSize) std::abort();
    auto head = ferrox::ReadPakHead(reinterpret_cast<const std::uint8_t*>(reply.packets.data() + pos));
    if (head.len < ferrox::kPakHeadSize || head.len > kMaxPacket || pos + head.len > reply.packets.size()) std::abort();
    const ferrox::wire::CatalogueEntry* e = ferrox::wire::FindById(head.msgid);
    if (!e || (head.msgid != id && head.msgid != 0xFE00)) std::abort();
    std::unique_ptr<google::protobuf::Message> msg(e->response->New());
    std::string error;
    if (!ferrox::wire::DecodeMessage(reinterpret_cast<const std::uint8_t*>(reply.packets.data() + pos + 4),
                                     head.len - 4, msg.get(), &error))
      std::abort();
    pos += head.len;
  }
  (void)entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh store now and then keeps memory flat over long runs.
  static std::unique_ptr<World> fresh;
  static unsigned runs = 0;
  if (!fresh || ++runs % 20000 == 0) fresh = std::make_unique<World>();
  World& world = *fresh;
  world.clock.Advance(1);
  std::size_t pos = 0;
  for (int n = 0; n < 16 && size - pos >= ferrox::kPakHeadSize; ++n) {
    auto head = ferrox::ReadPakHead(data + pos);
    if (head.len < ferrox::kPakHeadSize || head.len > kMaxPacket || head.len > size - pos) break;  // the server closes
    int answers = 0;
    Reply last;
    std::string error, name;
    DispatchStatus st = world.dispatch->Dispatch(
        head.msgid, data + pos + ferrox::kPakHeadSize, head.len - ferrox::kPakHeadSize,
        [&](Reply r) {
          ++answers;
          last = std::move(r);
        },
        &error, &name);
    if (st == DispatchStatus::Accepted) {
      if (answers != 1) std::abort();
      if (last.ok) CheckReply(head.msgid, last);
    } else if (answers != 0) {
      std::abort();
    }
    pos += head.len;
  }
  return 0;
}

// RoomServer: views — calls, instantiation, destruction, ownership, streams and interest groups.
#include <algorithm>
#include <map>

#include "room/room.pb.h"
#include "services/room/room_server.h"
#include "services/room/server_messages.h"

namespace roomserver {

using roomnet::ErrorCode;

namespace {

// The refusal text in HandleInstantiate spells out 64, so the two must change together.
constexpr int kMaxViewsPerSpawn = 64;

// Appends v as a protobuf varint: seven bits per byte, lowest first, with the top bit set on each
// byte but the last. 300 is written as 0xAC 0x02, since its low seven bits are 0x2C and 300 >> 7
// is 2.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char(v | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}
// Room-sized batches stay inside one datagram, so losing one loses little.
constexpr std::size_t kStreamBatchBytes = 1100;

}  // namespace

// Checks the call, rebuilds it as a server event and routes it by target: to the room, with or
// without caching, or to a single player. Calls to the master or to one actor are not cached.
void RoomServer::HandleRpc(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "remote calls need a room");
  Room& room = *current;
  auto* rpc = msg.mutable_rpc();
  if (rpc->method().empty() || rpc->method().size() > kMaxNameLength)
    return Notice(s, ErrorCode::InvalidArgument, "remote call without a valid method name");
  // The number comes straight from the client; the switch's default refuses values it does not
  // list.
  const auto target = static_cast<roomnet::TargetGroup>(rpc->target());
  roomproto::ServerMessage out;
  auto* ev = out.mutable_rpc();
  ev->set_sender(ss.actor);  // the server's word, whatever the caller claims
  ev->set_view_id(rpc->view_id());
  // After this move and the swap below, the request no longer holds its method or arguments;
  // view_id and target stay readable and are used further down.
  ev->set_method(std::move(*rpc->mutable_method()));
  ev->mutable_args()->Swap(rpc->mutable_args());
  ev->set_server_time(m_now);
  auto vit = room.views.find(rpc->view_id());
  // A view without a record counts as group 0.
  const std::uint8_t group = vit != room.views.end() ? vit->second.group : 0;
  switch (target) {
    case roomnet::TargetGroup::All:
    case roomnet::TargetGroup::Others:
    case roomnet::TargetGroup::AllBuffered:
    case roomnet::TargetGroup::OthersBuffered: {
      const bool buffered =
          target == roomnet::TargetGroup::AllBuffered || target == roomnet::TargetGroup::OthersBuffered;
      const bool others = target == roomnet::TargetGroup::Others || target == roomnet::TargetGroup::OthersBuffered;
      // Encoded once, so the cached bytes and the sent packet are the same.
      roomnet::EnetPacketPtr p = roomnet::EncodeOwnedPacket(out, true);
      if (buffered) {
        // Both the number of events and their total bytes are capped. Past either cap the caller
        // gets a notice and the code still goes on to deliver the call.
        if (room.cache.size() >= m_settings.maxCachedEvents ||
            room.cacheBytes + p->dataLength > m_settings.maxCachedBytes) {
          Notice(s, ErrorCode::InvalidOperation, "room event cache is full; call delivered but not buffered");
        } else {
          CachedEvent e;
          e.kind = CachedEvent::Kind::Call;
          e.owner = ss.actor;
          e.viewId = rpc->view_id();
          // Links the cached call to the spawn its view came from; 0 is stored when the view has
          // no record.
          e.instantiationId = vit != room.views.end() ? vit->second.instantiationId : 0;
          e.bytes.assign(reinterpret_cast<const char*>(p->data), p->dataLength);
          room.AddToCache(std::move(e));
        }
      }
      // An All call from actor 2 on a view in group 5 goes to actor 2 directly, then to the group
      // without actor 2. Leaving it out of the broadcast keeps a caller that also joined group 5
      // from hearing the call twice.
      if (!others && group != 0) {
        // The caller hears its own call even outside the view's group.
        SendPacketTo(s, p.get(), roomnet::kReliableChannel);
        Broadcast(room, p.get(), ss.actor, group, roomnet::kReliableChannel);
      } else {
        Broadcast(room, p.get(), others ? ss.actor : 0, group, roomnet::kReliableChannel);
      }
      break;
    }
    case roomnet::TargetGroup::MasterClient:
    case roomnet::TargetGroup::Actor: {
      // Both cases come down to one actor number, so an absent or inactive master leads to the
      // same refusal as a bad target.
      const int to = target == roomnet::TargetGroup::MasterClient ? room.master : rpc->target_actor();
      RoomSlot* slot = room.FindActive(to);
      if (!slot)
        return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(to) + " for the call");
      SendTo(slot->session, out);
      break;
    }
    default:
      return Notice(s, ErrorCode::InvalidArgument, "unknown call target " + std::to_string(rpc->target()));
  }
}

// The checks run before the room is touched, so a refused request leaves no view, instantiation or
// cache entry behind. After them the views are registered, and one encoded event is both cached
// and sent to the other players. The caller gets no echo.
void RoomServer::HandleInstantiate(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "instantiation needs a room");
  Room& room = *current;
  auto* in = msg.mutable_instantiate();
  if (in->template_name().empty() || in->template_name().size() > 256)
    return Notice(s, ErrorCode::InvalidArgument, "instantiation without a valid template name");
  if (in->view_ids_size() == 0 || in->view_ids_size() > kMaxViewsPerSpawn)
    return Notice(s, ErrorCode::InvalidArgument, "instantiation needs 1 to 64 view ids");
  const bool scene = in->scene_object();
  if (scene && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation, "only the master client may instantiate room objects");
  // Room objects take ids below kMaxViewIds; a player takes ids from the block of its own actor
  // number. If kMaxViewIds were 1000, actor 3 could use 3001 to 3999: 3002 / 1000 is 3 and 3002 %
  // 1000 is 2.
  for (int id : in->view_ids()) {
    const bool ok = scene ? (id > 0 && id < roomnet::kMaxViewIds)
                          : (id / roomnet::kMaxViewIds == ss.actor && id % roomnet::kMaxViewIds != 0);
    if (!ok || room.views.count(id))
      return Notice(s, ErrorCode::InvalidArgument, "view id " + std::to_string(id) + " is not free for this player");
  }
  // The size of the request stands in for that of the event, which is not encoded yet. Unlike a
  // buffered call, a spawn that cannot be cached is refused outright.
  if (room.cache.size() >= m_settings.maxCachedEvents ||
      room.cacheBytes + in->ByteSizeLong() > m_settings.maxCachedBytes)
    return Notice(s, ErrorCode::InvalidOperation, "room event cache is full; instantiation refused");
  const int id = in->view_ids(0);
  // The view ids are copied here because a swap further down takes the list out of the request.
  Instantiation inst{id, ss.actor, scene, {in->view_ids().begin(), in->view_ids().end()}};
  // Clamped before narrowing: 300 becomes 255, where a bare cast would give 44.
  const std::uint8_t group = std::uint8_t(std::min<std::uint32_t>(in->group(), 255));
  // Owner 0 marks views that belong to the room. The instantiation still names the actor as
  // creator, which HandleDestroy accepts as a right to destroy.
  for (int v : inst.viewIds) room.views[v] = ViewInfo{scene ? 0 : ss.actor, group, id};
  room.instantiations[id] = inst;

  roomproto::ServerMessage out;
  auto* ev = out.mutable_instantiate();
  ev->set_creator(ss.actor);
  ev->set_template_name(std::move(*in->mutable_template_name()));
  if (in->has_position()) ev->mutable_position()->Swap(in->mutable_position());
  if (in->has_rotation()) ev->mutable_rotation()->Swap(in->mutable_rotation());
  ev->set_group(group);
  ev->mutable_view_ids()->Swap(in->mutable_view_ids());
  if (in->has_data()) ev->mutable_data()->Swap(in->mutable_data());
  ev->set_server_time(m_now);
  ev->set_instantiation_id(id);
  ev->set_scene_object(scene);
  ev->set_level_prefix(in->level_prefix());
  roomnet::EnetPacketPtr p = roomnet::EncodeOwnedPacket(out, true);
  CachedEvent e;
  e.kind = CachedEvent::Kind::Spawn;
  e.owner = scene ? 0 : ss.actor;
  e.viewId = id;
  e.instantiationId = id;
  e.bytes.assign(reinterpret_cast<const char*>(p->data), p->dataLength);
  room.AddToCache(std::move(e));
  Broadcast(room, p.get(), ss.actor, 0, roomnet::kReliableChannel);
}

// One view id stands for the whole object: the view leads to its instantiation, and that is what
// gets removed and announced, with its full list of views.
void RoomServer::HandleDestroy(int s, int viewId) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "destruction needs a room");
  Room& room = *current;
  auto vit = room.views.find(viewId);
  if (vit == room.views.end())
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " is not instantiated");
  // Views known only through an ownership transfer were never spawned here.
  auto iit = room.instantiations.find(vit->second.instantiationId);
  if (iit == room.instantiations.end())
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " is not instantiated");
  // A copy, so the id does not depend on the map entry being removed; inst must not be read after
  // that call.
  const int instId = iit->first;
  const Instantiation& inst = iit->second;
  if (room.OwnerOf(viewId) != ss.actor && inst.creator != ss.actor && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation,
                  "only the owner, the creator or the master may destroy view " + std::to_string(viewId));
  auto removed = room.RemoveInstantiation(instId);
  if (!removed) return;
  BroadcastMsg(room, DestroyedMessage(*removed), ss.actor);
}

// Relays the wish to the current owner and changes nothing itself; the view changes hands through
// HandleTransferOwnership.
void RoomServer::HandleRequestOwnership(int s, int viewId) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "ownership needs a room");
  Room& room = *current;
  const int owner = room.OwnerOf(viewId);
  RoomSlot* slot = room.FindActive(owner);
  if (!slot) return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " has no active owner");
  roomproto::ServerMessage m;
  m.mutable_ownership_request()->set_view_id(viewId);
  m.mutable_ownership_request()->set_requester(ss.actor);
  SendTo(slot->session, m);
}

// Records the new owner and tells the room, the caller included. The old owner is read before the
// record changes, because the message reports both.
void RoomServer::HandleTransferOwnership(int s, int viewId, int newOwner) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "ownership needs a room");
  Room& room = *current;
  const int owner = room.OwnerOf(viewId);
  if (owner != ss.actor && room.master != ss.actor)
    return Notice(s, ErrorCode::InvalidOperation,
                  "only the owner or the master may transfer view " + std::to_string(viewId));
  if (!room.FindActive(newOwner))
    return Notice(s, ErrorCode::InvalidArgument, "no active player #" + std::to_string(newOwner));
  // Only ids that can name a view get a record, so a client cannot grow the table at will.
  const int range = viewId / roomnet::kMaxViewIds;
  if (!room.views.count(viewId) &&
      (viewId <= 0 || viewId % roomnet::kMaxViewIds == 0 || (range != 0 && !room.slots.count(range))))
    return Notice(s, ErrorCode::InvalidArgument, "view " + std::to_string(viewId) + " does not exist in this room");
  auto& info = room.views[viewId];  // views not spawned through the room (scene views) get a record here
  // Group and instantiation id keep their values, so a spawned view can still be destroyed after
  // it changes hands.
  info.owner = newOwner;
  roomproto::ServerMessage m;
  auto* oc = m.mutable_ownership_changed();
  oc->set_view_id(viewId);
  oc->set_owner(newOwner);
  oc->set_previous(owner);
  BroadcastMsg(room, m, 0);
}

// Sorts the views by interest group and serializes one event per group, so the receivers of a
// group share the same bytes. Nothing is reported to the sender; views it does not own are skipped
// and counted.
void RoomServer::HandleStream(int s, roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return;
  Room& room = *current;
  // One event per interest group of the views sent; almost always just one.
  std::map<std::uint8_t, roomproto::StreamEvent> perGroup;
  auto* views = msg.mutable_stream()->mutable_views();
  for (auto& vs : *views) {
    if (room.OwnerOf(vs.view_id()) != ss.actor) {
      ++m_stats.rejectedStreams;  // only a view's owner streams it
      continue;
    }
    auto vit = room.views.find(vs.view_id());
    const std::uint8_t g = vit != room.views.end() ? vit->second.group : 0;
    auto& ev = perGroup[g];
    // The first view of a group sets the sender and time for the whole event.
    if (ev.views_size() == 0) {
      ev.set_sender(ss.actor);
      ev.set_server_time(m_now);
    }
    // The swap takes the view's data without a copy, so vs must be read before this point.
    ev.add_views()->Swap(&vs);
  }
  std::string bytes;
  for (auto& [g, ev] : perGroup) {
    bytes.clear();
    ev.SerializeToString(&bytes);
    StreamToRoom(room, bytes, ss.actor, g);
  }
}

// Removals run before additions, so removing 0 and adding 2 and 5 in one message leaves exactly
// groups 2 and 5.
void RoomServer::HandleInterestGroups(int s, const roomproto::ClientMessage& msg) {
  Session& ss = m_sessions[std::size_t(s)];
  Room* current = RoomOf(s);
  if (!current) return Notice(s, ErrorCode::NotAllowedInState, "interest groups need a room");
  RoomSlot* slot = current->FindActive(ss.actor);
  if (!slot) return;
  for (auto g : msg.interest_groups().remove()) {
    if (g == 0)
      slot->groups.clear();
    else
      slot->groups.erase(std::uint8_t(g));
  }
  // Group 0 needs no membership, as StreamToRoom does not test for it, so it is ignored here along
  // with numbers that do not fit a byte.
  for (auto g : msg.interest_groups().add())
    if (g > 0 && g < 256) slot->groups.insert(std::uint8_t(g));
}

// Appends one serialized event to the session's batch, framed by hand as an entry of a repeated
// field so that it need not be parsed again. The first event of a batch puts the session in
// m_streamPending, where FlushStreams finds it.
void RoomServer::QueueStream(int s, const std::string& event) {
  std::string& out = m_streamOut[std::size_t(s)];
  // With 900 bytes waiting, a 250-byte event gives 900 + 250 + 6 = 1156, above 1100, so the 900 go
  // out first. The 6 covers the tag byte and up to five length bytes. An event that finds the
  // batch empty is taken whatever its size.
  if (out.empty())
    m_streamPending.push_back(s);
  else if (out.size() + event.size() + 6 > kStreamBatchBytes)
    SendStreamBatch(s);       // full: this one goes now
  out.push_back(char(0x0A));  // StreamBatch.events, length-delimited
  PutVarint(out, event.size());
  out += event;
}

// Wraps the batch in a ServerMessage and sends it. Without a peer the batch is discarded, so the
// body is empty on return either way and QueueStream can refill it.
void RoomServer::SendStreamBatch(int s) {
  std::string& body = m_streamOut[std::size_t(s)];
  if (body.empty()) return;
  if (m_sessions[std::size_t(s)].peer) {
    std::string packet;
    packet.reserve(body.size() + 8);
    // (23 << 3) | 2 is 186, which takes two bytes, 0xBA 0x01. With up to five more for the length,
    // the header fits the 8 bytes reserved.
    PutVarint(packet, (23u << 3) | 2u);  // ServerMessage.stream_batch, length-delimited
    PutVarint(packet, body.size());
    packet += body;
    // ENet copies the bytes, so packet may go out of scope. The flag makes a packet above the MTU
    // travel in unreliable fragments instead of reliable ones.
    roomnet::EnetPacketPtr p(enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT));
    SendPacketTo(s, p.get(), roomnet::kStreamChannel);
  }
  body.clear();
}

// Must run after streams are queued: a batch below the limit waits in m_streamOut until this call
// or until a later event overflows it.
void RoomServer::FlushStreams() {
  // A session that sent a full batch early may be listed twice; its body is empty then.
  for (int s : m_streamPending) SendStreamBatch(s);
  m_streamPending.clear();
}

// Queues the event for active players other than exceptActor; a nonzero group narrows that to its
// members.
void RoomServer::StreamToRoom(Room& room, const std::string& event, int exceptActor, std::uint8_t group) {
  for (auto& [actor, slot] : room.slots) {
    if (actor == exceptActor || slot.inactive) continue;
    if (group != 0 && !slot.groups.count(group)) continue;
    // A negative index means there is no session to queue for.
    if (const int s = IndexOf(slot.session); s >= 0) QueueStream(s, event);
  }
}

}  // namespace roomserver

#pragma once
// The account-server message catalogue: for each message id, the request
// type the client sends and the reply type the server sends. Pure data,
// safe to read from any thread.
#include <cstdint>
#include <span>
#include <string_view>

#include "account/account.pb.h"
#include "account/enums.pb.h"
#include "account/friend.pb.h"
#include "account/rank.pb.h"

namespace ferrox::wire {

struct CatalogueEntry {
  std::uint16_t id;
  const google::protobuf::Message* request;   ///< default instance of the C2S type
  const google::protobuf::Message* response;  ///< default instance of the S2C type
};

/// All 25 ids, in the order of the protocol tables.
std::span<const CatalogueEntry> Catalogue();

/// Entry for an id, or nullptr.
const CatalogueEntry* FindById(std::uint16_t id);

/// Entry whose request or reply type is named `messageName` (short name such
/// as "C2SAccountLogin", or with the "ProtocolVo." prefix), or nullptr.
/// `isRequest` tells which side matched.
const CatalogueEntry* FindByMessageName(std::string_view messageName, bool* isRequest = nullptr);

}  // namespace ferrox::wire

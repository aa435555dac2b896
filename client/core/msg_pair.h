#pragma once
// One unit of main-thread work: an event-bus key and the argument handed to
// its listeners. Network code posts decoded responses as
// engine::Value::FromShared(std::shared_ptr<IResponse>); a notice without a
// response (the disconnect notice) carries an empty Value.

#include <string>

#include "engine/core/value.h"

namespace ferrox {

struct MsgPair {
  std::string eventName;
  engine::Value response;
};

}  // namespace ferrox

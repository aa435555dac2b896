#pragma once
// ResponseBase<T>: the envelope that turns one received packet back into a
// catalogue message T and posts itself to the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/i_response.h"
#include "client/net/net_log.h"
#include "client/net/proto_util.h"
#include "client/net/wire/pak_head.h"
#include "engine/core/value.h"

namespace ferrox {

template <class T>
class ResponseBase : public IResponse {
 public:
  using MessageType = T;

  PakHead header;
  T data;

  void Decode(const std::vector<std::uint8_t>& bytes, int packagesize, std::uint16_t msgid) override {
    (void)msgid;
    if (packagesize < static_cast<int>(kPakHeadSize) || static_cast<std::size_t>(packagesize) > bytes.size()) {
      net_log::Net("packet of " + std::to_string(packagesize) + " bytes cannot hold a " + std::string(ClassName()) +
                   " (" + std::to_string(bytes.size()) + " bytes received)");
    } else {
      if (net_log::NetEnabled()) {
        net_log::Net("解析package id:" + std::string(ClassName()) + "(" + std::to_string(packagesize) + ")");
      }
      // Straight into data: on failure it is left empty, as a fresh envelope's is.
      ProtoUtil::DeSerializeInto(&data, bytes.data() + kPakHeadSize,
                                 static_cast<std::size_t>(packagesize) - kPakHeadSize);
    }
    OnMsgProcessed();
  }

  std::string_view ClassName() const override { return m_className; }
  const google::protobuf::Message& Message() const override { return data; }

  /// "Enum_" + the message's type name: the event key of this response.
  static const std::string& EventKey() {
    // Never destroyed: a receive thread may still post while statics are torn down at exit.
    static const std::string* key = new std::string("Enum_" + T::descriptor()->name());
    return *key;
  }

 protected:
  ResponseBase(std::uint16_t msgid, std::string_view className) : m_className(className) { header.msgid = msgid; }

  /// Called once at the end of every Decode.
  virtual void OnMsgProcessed() = 0;

  /// Posts {EventKey(), this}. The response must be owned by a shared_ptr.
  void PostSelf() { net_log::PostResponse(EventKey(), weak_from_this().lock()); }

 private:
  std::string_view m_className;
};

/// The response envelope in a listener's argument list, as its concrete
/// class; null when args[0] is empty or holds another class.
template <class R>
std::shared_ptr<R> ResponseFrom(const engine::ParamArr& args) {
  if (args.empty()) return nullptr;
  return std::dynamic_pointer_cast<R>(args[0].AsShared<IResponse>());
}

}  // namespace ferrox

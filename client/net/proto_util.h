#pragma once
// The serializer facade of the envelopes: the account-server encoding
// (client/net/wire/proto_codec.h) with failures logged through DebugTool.
#include <memory>
#include <optional>
#include <string>

#include <cstddef>
#include <cstdint>

#include "client/net/wire/proto_codec.h"

namespace ferrox {

class ProtoUtil {
 public:
  /// The encoding of `model`, or nothing on failure ("序列化失败: " logged).
  template <class T>
  static std::optional<std::string> SerializeTobytes(const T& model) {
    std::string out, error;
    if (!wire::EncodeMessage(model, &out, &error)) {
      LogFailure("序列化失败: ", error);
      return std::nullopt;
    }
    return out;
  }

  /// A new message decoded from `msg`, or null on failure ("反序列化失败: " logged).
  template <class T>
  static std::unique_ptr<T> DeSerializeFormBytes(const std::uint8_t* msg, std::size_t size) {
    auto model = std::make_unique<T>();
    if (!DeSerializeInto(model.get(), msg, size)) return nullptr;
    return model;
  }

  /// The same into an existing message: replaced on success, cleared on failure.
  template <class T>
  static bool DeSerializeInto(T* model, const std::uint8_t* msg, std::size_t size) {
    std::string error;
    if (!wire::DecodeMessage(msg, size, model, &error)) {
      LogFailure("反序列化失败: ", error);
      return false;
    }
    return true;
  }

 private:
  static void LogFailure(const char* prefix, const std::string& description);
};

}  // namespace ferrox

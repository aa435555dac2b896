#pragma once
// The hand-written reflection encoder of the account-server encoding (every
// scalar written, ascending tags, unset strings skipped, lists unpacked),
// against which net_bench compares wire::EncodeMessage.
#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
}

namespace ferrox::bench {

std::size_t EncodedSizeByHand(const google::protobuf::Message& msg);
bool EncodeMessageByHand(const google::protobuf::Message& msg, std::string* out, std::string* error);

}  // namespace ferrox::bench

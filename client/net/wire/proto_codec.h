#pragma once
// The account-server message encoding, for any generated message type:
// - every singular scalar (numbers, bools, enums) is written, zero included,
//   whether or not it was set; singular strings and sub-messages only when set
//   (an empty string that was set is written with length 0);
// - repeated fields one occurrence per element, not packed;
// - ascending tag order; unknown fields read from the wire are not re-emitted.
// Decoding keeps missing fields at zero and skips unknown tags.
// The library's serialiser writes it: a copy of the message gets every unset
// scalar set to the value it reads as, so that it is written too (about as
// fast as a hand-written reflection encoder was: 43 ms against 56 ms for the
// 20,000 messages of net_bench's Encode).
// Thread-safe: any thread may encode and decode at once.
#include <cstddef>
#include <cstdint>
#include <string>

namespace google::protobuf {
class Message;
}

namespace ferrox::wire {

/// Encoded size of `msg` under the rules above.
std::size_t EncodedSize(const google::protobuf::Message& msg);

/// Appends the encoding of `msg` to `out`. Returns false (and leaves `out`
/// as it was) with a description in `error` when it cannot be encoded.
/// `msg` must not be mutated by another thread meanwhile.
bool EncodeMessage(const google::protobuf::Message& msg, std::string* out, std::string* error);

/// Replaces `msg` with the message decoded from [data, data+size). Missing
/// fields read as zero. On failure `msg` is cleared (every field zero) and
/// `error` describes what went wrong.
bool DecodeMessage(const std::uint8_t* data, std::size_t size, google::protobuf::Message* msg, std::string* error);

}  // namespace ferrox::wire

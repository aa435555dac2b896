#pragma once
// JSON form of catalogue messages, by field name as declared in the .proto
// files ("szAccounts", "bSuccess"). Output lists every field in tag order,
// zeros and empty strings included; lists are arrays, sub-messages objects.
// Input is strict: unknown names, wrong JSON types and out-of-range numbers
// are errors. Thread-safe.
#include <string>

#include <nlohmann/json.hpp>

namespace google::protobuf {
class Message;
}

namespace ferrox::wire {

nlohmann::ordered_json MessageToJson(const google::protobuf::Message& msg);

/// One-line text of a JSON value; bytes of strings that are not UTF-8 (the
/// wire does not check) are written as U+FFFD instead of failing.
std::string JsonLine(const nlohmann::ordered_json& json);

/// Clears `msg` and fills it from `json` (an object). On failure returns
/// false with a description such as "field 'userid': expected an unsigned number".
bool MessageFromJson(const nlohmann::json& json, google::protobuf::Message* msg, std::string* error);

}  // namespace ferrox::wire

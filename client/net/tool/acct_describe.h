#pragma once
// What ferrox-acct tells a person about the catalogue: the messages it
// knows, a message's fields with their types, the nearest field to a
// misspelt one, and what a reply's result numbers mean.
#include <string>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

namespace ferrox::acct {

/// Every request with its reply, one per line: "  C2SAccountLogin -> S2CAccountLogin (0xFF01)".
std::string MessageList();

/// The fields of `d`, one per line in tag order with type and tag; a nested
/// message's fields follow it, indented.
std::string FieldsText(const google::protobuf::Descriptor* d);

/// True when every key of `json` (nested objects included) names a field of
/// `d`; otherwise false with `error` naming the unknown key and the nearest
/// field.
bool CheckFieldNames(const nlohmann::json& json, const google::protobuf::Descriptor* d, std::string* error);

/// The field of `d` whose name is closest to `name` (case ignored), or "".
std::string NearestField(const google::protobuf::Descriptor* d, const std::string& name);

/// For a reply's data, {"FIELD": "what its number means"} for each result
/// field holding a known value; null when there is none.
nlohmann::ordered_json ResultMeanings(const google::protobuf::Descriptor* reply, const nlohmann::ordered_json& data);

}  // namespace ferrox::acct

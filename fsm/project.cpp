/*
 * Loads project-wide variables and event names from JSON into a Runtime. LoadProjectFile parses
 * the text and hands the document to LoadProject, which carries on past a bad entry, so one load
 * can report several mistakes while the good entries still take effect. Both return true exactly
 * when they added no error.
 */
#include "fsm/project.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fsm/definition_loader.h"
#include "fsm/runtime.h"

namespace fsm {

bool LoadProject(const nlohmann::json& doc, const std::string& fileName, Runtime& runtime,
                 std::vector<std::string>& errors) {
  // The caller's list may already hold messages, so success is judged by growth: 2 lines before
  // and 3 after means failure.
  const std::size_t before = errors.size();
  const std::string at = "project file \"" + fileName + "\"";
  if (!doc.is_object()) {
    errors.push_back(at + ": must be a JSON object with \"variables\" and \"events\"");
    return false;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "variables" && it.key() != "events")
      errors.push_back(at + ": unknown key \"" + it.key() + "\" (variables, events)");
  if (doc.contains("variables")) {
    if (!doc["variables"].is_array()) {
      errors.push_back(at + ": \"variables\" must be a list");
    } else {
      for (const auto& vj : doc["variables"]) {
        Variable v;
        std::string error;
        if (VariableFromJson(vj, v, error))
          runtime.Globals().Set(std::move(v));
        else
          errors.push_back(at + ": " + error);
      }
    }
  }
  if (doc.contains("events")) {
    if (!doc["events"].is_array()) {
      errors.push_back(at + ": \"events\" must be a list of names");
    } else {
      for (const auto& e : doc["events"]) {
        if (e.is_string() && !e.get<std::string>().empty())
          runtime.AddGlobalEvent(e.get<std::string>());
        else
          errors.push_back(at + ": event names must be non-empty texts, got " + e.dump());
      }
    }
  }
  return errors.size() == before;
}

bool LoadProjectFile(const std::string& path, Runtime& runtime, std::vector<std::string>& errors) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An existing file that is empty or cannot be opened gives empty text, which the parser rejects,
  // so it is reported and not treated as missing.
  text << in.rdbuf();
  try {
    // The flags make the parser throw on bad syntax and skip comments. LoadProject runs inside the
    // try as well, and entries stored before an exception stay in the runtime.
    return LoadProject(nlohmann::json::parse(text.str(), nullptr, true, true), path, runtime, errors);
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range for huge numbers
    errors.push_back("project file \"" + path + "\": " + e.what());
    return false;
  }
}

}  // namespace fsm

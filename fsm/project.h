#pragma once
// The project-wide file: global variables and global events.
//   {"variables": [{"name": "玩家名字", "type": "string", "value": ""}, ...],
//    "events": ["NET / JOINED ROOM", ...]}
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace fsm {

class Runtime;

/// Adds the globals and global events of `doc` to the runtime (a variable
/// already defined takes the file's declaration). Errors name the file.
bool LoadProject(const nlohmann::json& doc, const std::string& fileName, Runtime& runtime,
                 std::vector<std::string>& errors);
/// Reads the file (comments allowed). A missing file is not an error: a
/// project may have no globals.
bool LoadProjectFile(const std::string& path, Runtime& runtime, std::vector<std::string>& errors);

}  // namespace fsm

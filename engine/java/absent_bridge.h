#pragma once
// The bridge of a process without a JVM: a build without Java, or a JVM that
// could not start. Every call does nothing and reports why.

#include <string>

#include "engine/java/java_bridge.h"

namespace engine::java {

class AbsentBridge final : public JavaBridge {
 public:
  explicit AbsentBridge(std::string why);
  bool Available() const override { return false; }
  std::string Status() const override { return m_why; }
  JObject New(std::string_view className, std::span<const JValue> args) override;
  JValue Call(const JObject& target, std::string_view method, std::span<const JValue> args) override;
  JValue CallStatic(const JavaClass& cls, std::string_view method, std::span<const JValue> args) override;
  std::unique_ptr<JavaStaticMethod> FindStatic(const JavaClass& cls, std::string_view method,
                                               std::span<const JValue> args) override;
  JValue GetStatic(const JavaClass& cls, std::string_view field) override;
  JObject Implement(std::string_view interfaceName, std::shared_ptr<NativeInterface> impl) override;

 private:
  template <typename T>
  T Fail() const {
    SetLastError(m_why);
    return T{};
  }
  std::string m_why;
};

}  // namespace engine::java

#pragma once
// The engine's bridge to Java classes: create an object by class name,
// call instance and static methods by name, read a static field, and wrap a
// native object as an implementation of a Java interface so Java code can
// call back into C++. Methods are found by name and by the arguments given
// (widening and boxing as Java would), once per class, name and argument
// types; later calls reuse what was found.
//
// Threads: any thread may call; a thread is attached to the JVM on first use
// and detached when it ends. Callbacks of a native implementation run on
// whatever Java thread calls them. Failures (no JVM, no such class or
// method, a Java exception) are logged once per call, reported by
// LastError() on the calling thread, and answered with an empty value:
// nothing throws.
//
// A build without Java (FERROX_JAVA=OFF) keeps this interface: Bridge()
// returns a bridge whose Available() is false and whose calls do nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::java {

/// A Java object held by the bridge; released with its last copy.
class JavaRef {
 public:
  virtual ~JavaRef() = default;
};
using JObject = std::shared_ptr<JavaRef>;

/// A value crossing the bridge. Java strings arrive as std::string, boxed
/// numbers and booleans as their plain values, null as monostate.
using JValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, JObject>;

/// A Java class by its binary name ("a.b.Outer$Inner"), for static calls.
struct JavaClass {
  std::string name;
};

/// Implemented in C++, called from Java through a Java interface.
class NativeInterface {
 public:
  virtual ~NativeInterface() = default;
  /// One call of the interface's method `method`; may run on any Java
  /// thread. The result must suit the method's return type (empty for void).
  virtual JValue Invoke(const std::string& method, const std::vector<JValue>& args) = 0;
};

/// Settings for starting the JVM (the first call of Bridge() uses them).
struct JavaSettings {
  /// Class path: the engine's and the game's compiled classes. Empty: the
  /// FERROX_JAVA_CLASSPATH environment variable, else the build's own.
  std::string classPath;
  /// Extra JVM options, e.g. "-Xmx64m".
  std::vector<std::string> options;
};

/// A static method found once, for calls on a hot path: a call skips the
/// lookup by name. Arguments must have the types it was found with.
class JavaStaticMethod {
 public:
  virtual ~JavaStaticMethod() = default;
  virtual JValue Call(std::span<const JValue> args) = 0;
};

class JavaBridge {
 public:
  virtual ~JavaBridge() = default;

  /// Whether a JVM runs in this process.
  virtual bool Available() const = 0;
  /// Why not, when not available.
  virtual std::string Status() const = 0;

  /// `new className(args...)`; null on failure.
  virtual JObject New(std::string_view className, std::span<const JValue> args = {}) = 0;
  /// `target.method(args...)`.
  virtual JValue Call(const JObject& target, std::string_view method, std::span<const JValue> args = {}) = 0;
  /// `cls.method(args...)` on a static method.
  virtual JValue CallStatic(const JavaClass& cls, std::string_view method, std::span<const JValue> args = {}) = 0;
  /// `cls.method` for arguments of the types of `args`, found once; null
  /// when there is none.
  virtual std::unique_ptr<JavaStaticMethod> FindStatic(const JavaClass& cls, std::string_view method,
                                                       std::span<const JValue> args) = 0;
  /// The value of a static field.
  virtual JValue GetStatic(const JavaClass& cls, std::string_view field) = 0;
  /// A Java object implementing `interfaceName` whose methods call `impl`.
  /// The bridge keeps `impl` alive while Java holds the object.
  virtual JObject Implement(std::string_view interfaceName, std::shared_ptr<NativeInterface> impl) = 0;

  /// The last failure on this thread, or "" after a call that succeeded.
  static const std::string& LastError();

 protected:
  static void SetLastError(std::string text);
};

/// The process-wide bridge, started on first use (a JVM can start only once
/// per process). With `settings` on the first call; later calls ignore them.
JavaBridge& Bridge(const JavaSettings& settings = {});
/// Whether Bridge() has been called (no JVM is started by asking).
bool BridgeStarted();
/// Whether this build has the JNI bridge (FERROX_JAVA); asks no JVM.
bool BuildHasJava();
/// The class path of this build's own Java classes ("" without Java).
std::string DefaultClassPath();

/// The text form of a value, for logs ("null" for none).
std::string ToString(const JValue& v);

}  // namespace engine::java

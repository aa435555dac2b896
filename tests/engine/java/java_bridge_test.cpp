// The Java bridge: the absent bridge in every build; against a real JVM in a
// build with Java (objects, overloads, statics, failures, native callbacks
// from Java threads).
#include "engine/java/java_bridge.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "engine/java/absent_bridge.h"

namespace engine::java {
namespace {

// Callers need no check before each call: objects, handles and proxies come back null, values come
// back as the empty std::monostate, and LastError, which is static, gives the reason passed to the
// constructor.
TEST(AbsentBridge, EveryCallIsEmptyAndSaysWhy) {
  AbsentBridge bridge("no Java here");
  EXPECT_FALSE(bridge.Available());
  EXPECT_EQ(bridge.Status(), "no Java here");
  const JValue args[] = {JValue(1), JValue(std::string("x"))};
  EXPECT_EQ(bridge.New("a.B", args), nullptr);
  EXPECT_EQ(JavaBridge::LastError(), "no Java here");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(bridge.CallStatic({"a.B"}, "m", args)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(bridge.GetStatic({"a.B"}, "f")));
  EXPECT_EQ(bridge.Implement("a.I", nullptr), nullptr);
  EXPECT_EQ(bridge.FindStatic({"a.B"}, "m", args), nullptr);
}

#ifdef FERROX_JAVA

// In a child process: the first start decides for the whole process.
TEST(JniBridgeStart, AMissingJvmLeavesTheBridgeAbsentWithTheReason) {
  // The fork has to happen before this process starts its own bridge, since a child forked later
  // would inherit the one already decided. The suite therefore stands ahead of the others that use
  // Java.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child alone and before the first Bridge() call, so the tests in the parent still
    // find the real JVM.
    setenv("FERROX_JVM_LIBRARY", "/nonexistent/libjvm.so", 1);
    JavaBridge& j = Bridge();
    const bool ok = !j.Available() && j.Status().find("cannot load the JVM") != std::string::npos &&
                    j.New("java.lang.Object") == nullptr;
    // The verdict travels as the exit code, because a failed expectation in the child would not
    // reach the parent. _exit also skips the exit handlers and the flushing of output buffers
    // copied from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The first call starts the JVM with these options and later calls get the same bridge. Each JVM
// test comes through here, so the test classes are on the class path whichever test runs first.
JavaBridge& TestBridge() {
  return Bridge({.classPath = DefaultClassPath() + ":" + FERROX_JAVA_TEST_CLASSES, .options = {"-Xmx64m"}});
}

const JavaClass kSample{"ferrox.bridgetest.Sample"};

TEST(JniBridge, ObjectsMethodsAndStaticFields) {
  JavaBridge& j = TestBridge();
  ASSERT_TRUE(j.Available()) << j.Status();
  // Text beyond ASCII goes in and comes back, which checks the string conversion in both
  // directions.
  const JValue name[] = {JValue(std::string("坏词 n"))};
  JObject sample = j.New(kSample.name, name);
  ASSERT_NE(sample, nullptr) << JavaBridge::LastError();
  EXPECT_EQ(std::get<std::string>(j.Call(sample, "name")), "坏词 n");
  const JValue ints[] = {JValue(2), JValue(3)};
  EXPECT_EQ(std::get<int64_t>(j.Call(sample, "add", ints)), 5);  // int arguments widen to long
  const JValue one[] = {JValue(21)};
  EXPECT_EQ(std::get<int32_t>(j.CallStatic(kSample, "twice", one)), 42);
  // Looks the method up once by the types of the sample arguments. The handle then takes other
  // values of those types, 5 in place of 21.
  auto twice = j.FindStatic(kSample, "twice", one);
  ASSERT_NE(twice, nullptr);
  const JValue five[] = {JValue(5)};
  EXPECT_EQ(std::get<int32_t>(twice->Call(five)), 10);
  // A wrong count is caught before the Java call and reported like other failures: an empty result
  // and a message.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(twice->Call({})));
  EXPECT_NE(JavaBridge::LastError().find("wrong number of arguments"), std::string::npos);
  EXPECT_EQ(j.FindStatic(kSample, "nothing", one), nullptr);
  // The emoji lies outside the basic plane: two UTF-16 units in Java but one four-byte sequence in
  // UTF-8, so a conversion unit by unit would garble it.
  EXPECT_EQ(std::get<std::string>(j.GetStatic(kSample, "greeting")), "你好 😀");
  EXPECT_EQ(std::get<int32_t>(j.GetStatic(kSample, "count")), 7);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(j.GetStatic(kSample, "none")));
  // A field holding null and a failed read both come back empty. The empty error text is what
  // tells them apart.
  EXPECT_EQ(JavaBridge::LastError(), "");
}

TEST(JniBridge, OverloadsAreChosenByArgumentTypes) {
  JavaBridge& j = TestBridge();
  const JValue name[] = {JValue(std::string("s"))};
  JObject sample = j.New(kSample.name, name);
  ASSERT_NE(sample, nullptr);
  // The Java method returns the name of the overload that ran, so each expected string states
  // which one must be picked.
  const struct {
    JValue arg;
    const char* kind;
  } cases[] = {{JValue(1), "int"},
               {JValue(std::string("x")), "string"},
               {JValue(sample), "object"},
               {JValue(int64_t{1}), "object"}};  // a long boxes: no int overload takes it
  for (const auto& c : cases) {
    const JValue arg[] = {c.arg};
    EXPECT_EQ(std::get<std::string>(j.Call(sample, "kind", arg)), c.kind) << c.kind;
  }
  // Arguments of different types in one call must each be matched and converted on their own.
  const JValue mixed[] = {JValue(1), JValue(std::string("x"))};
  EXPECT_EQ(std::get<std::string>(j.Call(sample, "join", mixed)), "1x");
}

TEST(JniBridge, FailuresAreReportedAndTheBridgeGoesOn) {
  JavaBridge& j = TestBridge();
  EXPECT_EQ(j.New("ferrox.bridgetest.Missing"), nullptr);
  EXPECT_NE(JavaBridge::LastError().find("no class ferrox.bridgetest.Missing"), std::string::npos);
  // The method exists but takes no string, so the lookup fails on the argument types and the
  // message names class and method.
  const JValue text[] = {JValue(std::string("x"))};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(j.CallStatic(kSample, "twice", text)));
  EXPECT_NE(JavaBridge::LastError().find("no ferrox.bridgetest.Sample.twice"), std::string::npos);
  // The exception is thrown inside the Java method. It must be cleared on the native side after
  // its text is taken, because most JNI calls are not allowed while one is pending.
  j.CallStatic(kSample, "fail");
  EXPECT_NE(JavaBridge::LastError().find("IllegalStateException: boom"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(j.GetStatic(kSample, "nothing")));
  EXPECT_NE(JavaBridge::LastError().find("NoSuchFieldException"), std::string::npos);
  // After a missing class, wrong arguments, a thrown exception and a missing field, a good call
  // still works and wipes the last error.
  const JValue one[] = {JValue(1)};
  EXPECT_EQ(std::get<int32_t>(j.CallStatic(kSample, "twice", one)), 2);
  EXPECT_EQ(JavaBridge::LastError(), "");
}

// Invoke runs on whichever thread Java calls from, so the lists are filled under the lock. Each
// call leaves its text and its thread id at the same index.
struct Recorder : NativeInterface {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  JValue Invoke(const std::string& method, const std::vector<JValue>& args) override {
    std::lock_guard<std::mutex> guard(lock);
    // at() throws when there are fewer than two arguments, where plain indexing would be undefined
    // behaviour.
    calls.push_back(method + "(" + ToString(args.at(0)) + "," + ToString(args.at(1)) + ")");
    threads.push_back(std::this_thread::get_id());
    return std::string("seen ") + ToString(args.at(1));
  }
};

TEST(JniBridge, NativeImplementationIsCalledFromJavaThreads) {
  JavaBridge& j = TestBridge();
  auto rec = std::make_shared<Recorder>();
  JObject proxy = j.Implement("ferrox.bridgetest.Callback", rec);
  ASSERT_NE(proxy, nullptr) << JavaBridge::LastError();
  const JavaClass caller{"ferrox.bridgetest.Caller"};
  const JValue now[] = {JValue(proxy), JValue(1001), JValue(std::string("开"))};
  EXPECT_EQ(std::get<std::string>(j.CallStatic(caller, "callNow", now)), "seen 开");
  const JValue later[] = {JValue(proxy), JValue(2005), JValue(std::string("bye"))};
  // The result is what Invoke returned on the other thread, so that call is over by now and the
  // lists can be read below without the lock.
  EXPECT_EQ(std::get<std::string>(j.CallStatic(caller, "callFromThread", later)), "seen bye");
  ASSERT_EQ(rec->calls, (std::vector<std::string>{"onEvent(1001,开)", "onEvent(2005,bye)"}));
  EXPECT_EQ(rec->threads[0], std::this_thread::get_id());
  EXPECT_NE(rec->threads[1], std::this_thread::get_id());
}

// Call sites are remembered by the addresses of their names: a name whose
// memory now holds other text must find the other method.
TEST(JniBridge, ANameRewrittenInPlaceCallsTheNewMethod) {
  JavaBridge& j = TestBridge();
  std::string method = "twice";
  const char* where = method.data();
  const JValue arg[] = {JValue(40)};
  // Repeated so that the call site is already remembered under this address when the text changes.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<int32_t>(j.CallStatic(kSample, method, arg)), 80);
  // Both names have five letters, so the text is swapped without moving the buffer. The assertion
  // on the address guards this: with a moved buffer the test would prove nothing.
  method.replace(0, 5, "halve");
  ASSERT_EQ(method.data(), where);
  // The halved value is 20; a stale entry for the old name would give 80 again.
  EXPECT_EQ(std::get<int32_t>(j.CallStatic(kSample, method, arg)), 20);
  // The reverse case: the same class name at another address must lead to the same method.
  std::string cls = kSample.name;
  const JavaClass same{cls};
  EXPECT_EQ(std::get<int32_t>(j.CallStatic(same, method, arg)), 20);
}

// A native thread is attached on first use and calls like the main one.
TEST(JniBridge, AnyNativeThreadMayCall) {
  JavaBridge& j = TestBridge();
  // Written by the thread and read after join(), which orders the two, so no lock is needed.
  int32_t got = 0;
  std::thread t([&] {
    const JValue one[] = {JValue(4)};
    got = std::get<int32_t>(j.CallStatic(kSample, "twice", one));
  });
  t.join();
  EXPECT_EQ(got, 8);
}

#else

// Bridge() can still be called in a build without Java, and its status names the build option, so
// callers need no conditional code.
TEST(JavaBridgeWithoutJava, BridgeReportsItselfAbsent) {
  EXPECT_FALSE(Bridge().Available());
  EXPECT_NE(Bridge().Status().find("FERROX_JAVA=OFF"), std::string::npos);
}

#endif

}  // namespace
}  // namespace engine::java

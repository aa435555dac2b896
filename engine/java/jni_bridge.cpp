// The bridge on JNI, with a JVM started in this process.
#include <dlfcn.h>
#include <jni.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/java/absent_bridge.h"
#include "engine/java/java_bridge.h"
#include "engine/java/jni_env.h"

namespace engine::java {
namespace {

// Written only by Start(), which finds a running JVM or creates one. While it is null, JniEnv()
// has nothing to attach to and returns null.
JavaVM* g_vm = nullptr;

// Detaches a thread the bridge attached when the thread ends.
struct ThreadDetach {
  // Set only by JniEnv() when it attached the thread itself. Threads that belong to Java, and the
  // one that created the JVM, keep it false and are not detached here.
  bool attached = false;
  ~ThreadDetach() {
    if (attached && g_vm) g_vm->DetachCurrentThread();
  }
};
thread_local ThreadDetach t_detach;
// Apart from the detaching object: a trivially destructible thread_local is
// read without the per-access guard.
thread_local JNIEnv* t_env = nullptr;
// Whether this thread's last error was set here (saves a call per success).
thread_local bool t_failed = false;

// Owns one JNI global reference. Unlike a local reference it stays valid across calls and threads,
// which is what lets a JObject be stored and used elsewhere.
class JniRef final : public JavaRef {
 public:
  explicit JniRef(jobject global) : obj(global) {}
  // The last copy may go away on a thread that never used Java, so the environment is looked up
  // here, which may attach that thread just for the release.
  ~JniRef() override {
    if (JNIEnv* e = JniEnv()) e->DeleteGlobalRef(obj);
  }
  jobject obj;
  std::string className;  // filled when first needed
};

// The cast is unchecked: a JObject passed to this bridge must be one the bridge made. The
// reference returned is borrowed from the JniRef, so the caller must not delete it.
jobject Raw(const JObject& o) { return o ? static_cast<JniRef&>(*o).obj : nullptr; }

// JNI looks classes up with slashes: "a.b.Outer$Inner" becomes "a/b/Outer$Inner", with the dollar
// sign left alone.
std::string JniName(std::string_view binaryName) {
  std::string out(binaryName);
  for (char& c : out)
    if (c == '.') c = '/';
  return out;
}

// Decodes UTF-8 here and hands over UTF-16, because JNI's NewStringUTF expects modified UTF-8,
// which writes characters above U+FFFF differently. The result is a new local reference that the
// caller has to release.
jstring NewUtf16(JNIEnv* e, std::string_view s) {
  std::u16string u;
  u.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // These defaults stand for a byte that starts no sequence, or a sequence cut short by the end
    // of the text: it becomes the replacement character and one byte is consumed, so the loop
    // still advances.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, and both bytes are consumed.
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      // UTF-16 needs a surrogate pair here: U+1F600 leaves 0xF600, whose upper bits give D83D and
      // whose lower ten bits give DE00.
      cp -= 0x10000;
      u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      u.push_back(static_cast<char16_t>(cp));
    }
  }
  return e->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

std::string FromUtf16(JNIEnv* e, jstring s) {
  const jsize n = e->GetStringLength(s);
  // No other JNI call may be made and the thread must not block until the string is released
  // below, so the loop does nothing but plain C++ work.
  const jchar* u = e->GetStringCritical(s, nullptr);
  std::string out;
  // Exact for ASCII text; other characters need more bytes than this and the string grows.
  out.reserve(static_cast<size_t>(n));
  for (jsize i = 0; i < n; ++i) {
    uint32_t cp = u[i];
    // A high surrogate is joined with the low one after it, and the ++i consumes that second unit:
    // D83D DE00 becomes U+1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // For example U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  e->ReleaseStringCritical(s, u);
  return out;
}

// With is_transparent and std::equal_to<>, the tables can be searched by a string_view without
// building a std::string for each lookup.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// What a class, name and argument types resolved to.
struct Resolved {
  // Borrowed from the bridge's class table, which never drops an entry. Holding the class also
  // keeps it loaded, and the method ID is valid only as long as it is.
  jclass cls = nullptr;  // global
  jmethodID id = nullptr;
  bool isStatic = false;
  bool ctor = false;
  std::string params;  // one kind letter per parameter (Reflect.kind)
  // 'V' is void; a letter that Invoke() does not list as void or primitive means the method
  // returns an object.
  char ret = 'V';
};

class JniBridge;
// Set once Start() has succeeded. Static code such as AppendKey() and the native methods called
// from Java have no bridge object at hand and reach it through this.
JniBridge* g_bridge = nullptr;

// A call site seen lately on this thread and what it resolved to. Trivially
// destructible, so the per-thread table is read without a guard.
struct Recent {
  // Class name and method name together must fit into this many bytes; Resolve() does not use the
  // recent table for longer ones.
  static constexpr size_t kText = 112;
  // Only compared as addresses and never read through, since the caller's text may be gone by the
  // next call.
  const char* cls = nullptr;  // as passed (their addresses)
  const char* name = nullptr;
  uint32_t clsSize = 0, nameSize = 0;
  uint64_t kinds = 0;  // static or not, then the argument types, three bits each
  // Null marks an entry that is unused or being rewritten. Otherwise it points into the bridge's
  // method table.
  const Resolved* resolved = nullptr;
  char text[kText];  // the class's text then the name's, when they were seen
};
// Each call site maps to one slot, and another site landing on the same slot simply replaces it;
// the slower tables still hold the answer.
thread_local std::array<Recent, 32> t_recent;

// Equality of short texts without a library call.
inline bool SameText(const char* a, const char* b, size_t n) {
  // Compares eight bytes at a time and then the rest singly: 13 bytes take one wide step and five
  // narrow ones. The memcpy allows texts at unaligned addresses.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Calls by name share one path: Resolve() turns class, name and argument types into a method ID,
// and Invoke() converts the arguments, makes the call and converts the result. Failures end in
// Failed(), by way of Thrown() for a Java exception. Start() must have succeeded first, because it
// fills the class references and method IDs that everything else uses.
class JniBridge final : public JavaBridge {
 public:
  bool Start(const JavaSettings& settings, std::string& why);

  bool Available() const override { return true; }
  std::string Status() const override { return "JVM running"; }

  JObject New(std::string_view className, std::span<const JValue> args) override {
    JNIEnv* e = JniEnv();
    // "<init>" is the JVM's name for constructors; ResolveByKey() recognises it and marks the
    // entry, so Invoke() creates an object instead of calling a method.
    const Resolved* r = Resolve(e, className, "<init>", args, false);
    if (!r) return nullptr;
    const JValue v = Invoke(e, *r, nullptr, args, className);
    // After a Java exception the value is empty, get_if finds no object, and the caller gets null.
    const JObject* o = std::get_if<JObject>(&v);
    return o ? *o : nullptr;
  }

  JValue Call(const JObject& target, std::string_view method, std::span<const JValue> args) override {
    if (!target) return Failed("call of " + std::string(method) + " on null");
    JNIEnv* e = JniEnv();
    auto& ref = static_cast<JniRef&>(*target);
    // Asked for once per reference and then kept. It is the object's run-time class, so the lookup
    // also sees methods that a declared base type would not show.
    if (ref.className.empty()) ref.className = ClassName(e, ref.obj);
    const Resolved* r = Resolve(e, ref.className, method, args, false);
    return r ? Invoke(e, *r, ref.obj, args, method) : JValue{};
  }

  JValue CallStatic(const JavaClass& cls, std::string_view method, std::span<const JValue> args) override {
    JNIEnv* e = JniEnv();
    const Resolved* r = Resolve(e, cls.name, method, args, true);
    return r ? Invoke(e, *r, nullptr, args, method) : JValue{};
  }

  std::unique_ptr<JavaStaticMethod> FindStatic(const JavaClass& cls, std::string_view method,
                                               std::span<const JValue> args) override {
    JNIEnv* e = JniEnv();
    const Resolved* r = Resolve(e, cls.name, method, args, true);
    if (!r) return nullptr;
    return std::make_unique<StaticMethod>(*this, *r, std::string(method));
  }

  JValue GetStatic(const JavaClass& cls, std::string_view field) override {
    JNIEnv* e = JniEnv();
    const jclass c = FindClass(e, cls.name);
    if (!c) return JValue{};
    jstring name = NewUtf16(e, field);
    jobject v = e->CallStaticObjectMethod(m_reflect, m_getStatic, c, name);
    // Deleting a local reference is allowed while an exception is pending, so the name is released
    // before Thrown() looks, and no path leaks it.
    e->DeleteLocalRef(name);
    if (Thrown(e, cls.name + "." + std::string(field))) return JValue{};
    Succeeded();
    return FromObject(e, v);
  }

  JObject Implement(std::string_view interfaceName, std::shared_ptr<NativeInterface> impl) override {
    JNIEnv* e = JniEnv();
    const jclass iface = FindClass(e, interfaceName);
    if (!iface || !impl) return nullptr;
    jlong handle;
    {
      // Java gets only a number, never a pointer. The entry goes in before the proxy is made, so a
      // call arriving through a new proxy already finds its implementation.
      std::lock_guard<std::mutex> guard(m_implLock);
      handle = m_nextImpl++;
      m_impls.emplace(handle, std::move(impl));
    }
    jobject proxy = e->CallStaticObjectMethod(m_nativeProxy, m_make, iface, handle);
    if (Thrown(e, "implementing " + std::string(interfaceName))) {
      std::lock_guard<std::mutex> guard(m_implLock);
      // No proxy exists to release the handle later, so the entry has to be removed here or the
      // implementation would stay alive for good.
      m_impls.erase(handle);
      return nullptr;
    }
    Succeeded();
    // The global reference must be taken before the local one is dropped, or the proxy could be
    // collected in between.
    JObject out = std::make_shared<JniRef>(e->NewGlobalRef(proxy));
    e->DeleteLocalRef(proxy);
    return out;
  }

  class StaticMethod final : public JavaStaticMethod {
   public:
    StaticMethod(JniBridge& bridge, const Resolved& r, std::string name)
        : m_bridge(bridge), m_r(r), m_name(std::move(name)) {}
    JValue Call(std::span<const JValue> args) override {
      // Invoke() indexes the parameter letters by argument, so a longer list would read past their
      // end. The other callers get a matching count from Resolve().
      if (args.size() != m_r.params.size()) return m_bridge.Failed(m_name + ": wrong number of arguments");
      return m_bridge.Invoke(JniEnv(), m_r, nullptr, args, m_name);
    }

   private:
    JniBridge& m_bridge;
    const Resolved& m_r;  // the bridge's table never drops an entry
    std::string m_name;
  };

  // Native methods of ferrox.bridge.NativeProxy.
  static jobject JNICALL Invoke0(JNIEnv* e, jclass, jlong handle, jstring method, jobjectArray args);
  static void JNICALL Release(JNIEnv*, jclass, jlong handle);

 private:
  // Returns an empty value so that callers can report and return in one statement. The text is
  // logged before it is moved away.
  JValue Failed(std::string why) {
    engine::LogWarning("java: " + why);
    SetLastError(std::move(why));
    t_failed = true;
    return JValue{};
  }
  // Clears the error text only if this thread's last call failed, so a run of successes costs one
  // flag test each.
  static void Succeeded() {
    if (t_failed) {
      SetLastError("");
      t_failed = false;
    }
  }

  // Logs and clears a pending Java exception; true when there was one.
  bool Thrown(JNIEnv* e, const std::string& what) {
    if (!e->ExceptionCheck()) return false;
    jthrowable t = e->ExceptionOccurred();
    // Must come before toString(): JNI does not allow ordinary method calls while an exception is
    // pending.
    e->ExceptionClear();
    std::string text = "exception";
    if (auto s = static_cast<jstring>(e->CallObjectMethod(t, m_toString))) {
      text = FromUtf16(e, s);
      e->DeleteLocalRef(s);
    }
    // toString() may itself throw; that second exception is dropped and the text stays
    // "exception".
    e->ExceptionClear();
    e->DeleteLocalRef(t);
    Failed(what + ": " + text);
    return true;
  }

  jclass FindClass(JNIEnv* e, std::string_view binaryName) {
    {
      // The lock covers only the table lookup and is released before the JVM is asked, so loading
      // a class does not hold up other threads.
      std::lock_guard<std::mutex> guard(m_lock);
      if (auto it = m_classes.find(binaryName); it != m_classes.end()) return it->second;
    }
    jclass local = e->FindClass(JniName(binaryName).c_str());
    if (!local) {
      e->ExceptionClear();
      Failed("no class " + std::string(binaryName));
      return nullptr;
    }
    // A local reference would be valid only on this thread, while the table serves all of them.
    auto global = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    std::lock_guard<std::mutex> guard(m_lock);
    // Two threads may have looked up the same class at once. emplace keeps the first entry and
    // both return that one.
    return m_classes.emplace(std::string(binaryName), global).first->second;
  }

  // getName() gives the dotted binary name, which is the form FindClass() and the method keys work
  // with.
  std::string ClassName(JNIEnv* e, jobject o) {
    jclass c = e->GetObjectClass(o);
    auto s = static_cast<jstring>(e->CallObjectMethod(c, m_getName));
    std::string out = FromUtf16(e, s);
    e->DeleteLocalRef(s);
    e->DeleteLocalRef(c);
    return out;
  }

  // Adds the part of the key that tells overloads apart. Strings use 'T', so they cannot be mixed
  // up with the 'L' of other objects.
  static void AppendKey(std::string& key, const JValue& v) {
    switch (v.index()) {
      case 0:
        key += 'N';
        break;
      case 1:
        key += 'Z';
        break;
      case 2:
        key += 'I';
        break;
      case 3:
        key += 'J';
        break;
      case 4:
        key += 'F';
        break;
      case 5:
        key += 'D';
        break;
      case 6:
        key += 'T';
        break;
      default: {
        const JObject& o = std::get<JObject>(v);
        // A null object and an empty value are both passed as Java null, so they share one letter.
        if (!o) {
          key += 'N';
          break;
        }
        auto& ref = static_cast<JniRef&>(*o);
        if (ref.className.empty()) ref.className = g_bridge->ClassName(JniEnv(), ref.obj);
        // The closing semicolon marks where a class name ends, so the names of neighbouring object
        // arguments cannot run together.
        key += 'L';
        key += ref.className;
        key += ';';
      }
    }
  }

  // The argument's Java type for Reflect.resolve (null for a null argument).
  jclass ArgClass(JNIEnv* e, const JValue& v) {
    // The primitive and String classes are shared global references that must not be deleted. Only
    // the object case returns a new local reference, which the caller has to release.
    switch (v.index()) {
      case 1:
        return m_prim[0];
      case 2:
        return m_prim[1];
      case 3:
        return m_prim[2];
      case 4:
        return m_prim[3];
      case 5:
        return m_prim[4];
      case 6:
        return m_string;
      case 7:
        if (const JObject& o = std::get<JObject>(v)) return e->GetObjectClass(Raw(o));
        return nullptr;
      default:
        return nullptr;
    }
  }

  // Cached per thread without a lock; the shared table holds the answers.
  const Resolved* Resolve(JNIEnv* e, std::string_view cls, std::string_view name, std::span<const JValue> args,
                          bool isStatic) {
    // The hot path: the same call site again, by the addresses of its names
    // (their text compared too, in case the memory was reused). Calls with
    // object arguments key on the objects' classes and take the slow path.
    uint64_t kinds = 2u | static_cast<uint64_t>(isStatic);
    // Three bits per argument make 60 bits for twenty arguments, and the two leading bits bring
    // that to 62 of the 64 available. With more arguments the leading bits would be shifted out.
    bool plain = e && args.size() <= 20 && cls.size() + name.size() <= Recent::kText;
    for (const auto& a : args) {
      plain &= a.index() != 7;
      // The leading 1 bit keeps argument lists of different length apart. A static call with an
      // int32_t and a string goes 3, then 3 * 8 + 2 = 26, then 26 * 8 + 6 = 214.
      kinds = kinds << 3 | a.index();
    }
    Recent& recent =
        t_recent[(reinterpret_cast<uintptr_t>(cls.data()) ^ reinterpret_cast<uintptr_t>(name.data()) * 31 ^ kinds) %
                 t_recent.size()];
    // The cheap comparisons come first. The text is compared only when addresses and sizes already
    // agree, and it is what catches a reused buffer holding another name.
    if (plain && recent.kinds == kinds && recent.cls == cls.data() && recent.name == name.data() &&
        recent.clsSize == cls.size() && recent.nameSize == name.size() && recent.resolved &&
        SameText(recent.text, cls.data(), cls.size()) && SameText(recent.text + cls.size(), name.data(), name.size()))
      return recent.resolved;
    // The slot is handed on only for plain calls. Object arguments are recorded in kinds without
    // their class, so an entry for them could match the wrong overload.
    return ResolveSlow(e, cls, name, args, isStatic, plain ? &recent : nullptr, kinds);
  }

  [[gnu::noinline]] const Resolved* ResolveSlow(JNIEnv* e, std::string_view cls, std::string_view name,
                                                std::span<const JValue> args, bool isStatic, Recent* recent,
                                                uint64_t kinds) {
    // This is where a missing environment is reported; the fast path requires a non-null one as
    // well.
    if (!e) {
      Failed("no JVM on this thread");
      return nullptr;
    }
    const Resolved* r = ResolveByKey(e, cls, name, args, isStatic);
    // Failures are not remembered, so a repeated bad call is looked up and logged again.
    if (recent && r) {
      recent->resolved = nullptr;  // half-written entries never match
      recent->cls = cls.data();
      recent->name = name.data();
      recent->clsSize = static_cast<uint32_t>(cls.size());
      recent->nameSize = static_cast<uint32_t>(name.size());
      recent->kinds = kinds;
      std::memcpy(recent->text, cls.data(), cls.size());
      std::memcpy(recent->text + cls.size(), name.data(), name.size());
      recent->resolved = r;
    }
    return r;
  }

  const Resolved* ResolveByKey(JNIEnv* e, std::string_view cls, std::string_view name, std::span<const JValue> args,
                               bool isStatic) {
    // Kept between calls so its storage is reused. The table next to it answers repeated keys on
    // this thread without taking the lock.
    thread_local std::string key;
    thread_local StringMap<const Resolved*> mine;
    key.clear();
    // The key holds class, '.' for static or '#' for instance, name, and argument letters: a
    // static max on java.lang.Math with two int32_t values gives "java.lang.Math.max(II".
    key.append(cls).append(1, isStatic ? '.' : '#').append(name).append(1, '(');
    for (const auto& a : args) AppendKey(key, a);
    if (auto it = mine.find(std::string_view(key)); it != mine.end()) return it->second;
    {
      // The block ends the lock before FindClass() is called, which takes the same non-recursive
      // mutex and would otherwise deadlock.
      std::lock_guard<std::mutex> guard(m_lock);
      if (auto it = m_methods.find(std::string_view(key)); it != m_methods.end())
        return mine.emplace(key, &it->second).first->second;
    }
    const jclass c = FindClass(e, cls);
    if (!c) return nullptr;
    // Elements start as null, and a null argument leaves its element so, which tells the Java side
    // that no type is known for it.
    jobjectArray types = e->NewObjectArray(static_cast<jsize>(args.size()), m_classClass, nullptr);
    for (size_t i = 0; i < args.size(); ++i) {
      jclass t = ArgClass(e, args[i]);
      e->SetObjectArrayElement(types, static_cast<jsize>(i), t);
      // Only an object's class came as a local reference; the other types belong to the bridge.
      // Threads may stay attached for long, so locals are freed by hand.
      if (args[i].index() == 7 && t) e->DeleteLocalRef(t);
    }
    jstring jname = NewUtf16(e, name);
    auto found =
        static_cast<jobjectArray>(e->CallStaticObjectMethod(m_reflect, m_resolve, c, jname, types, jboolean(isStatic)));
    e->DeleteLocalRef(jname);
    e->DeleteLocalRef(types);
    const std::string what = std::string(cls) + "." + std::string(name);
    // Checked before the result is used: an exception and a plain null are two different failures
    // with different messages.
    if (Thrown(e, what)) return nullptr;
    if (!found) {
      Failed("no " + what + " for these arguments");
      return nullptr;
    }
    jobject exec = e->GetObjectArrayElement(found, 0);
    auto kinds = static_cast<jstring>(e->GetObjectArrayElement(found, 1));
    Resolved r;
    r.cls = c;
    r.id = e->FromReflectedMethod(exec);
    r.isStatic = isStatic;
    r.ctor = name == "<init>";
    const std::string k = FromUtf16(e, kinds);
    // The letters before '>' are the parameters and the last one is the return type: "IJ>V" gives
    // params "IJ" and ret 'V'.
    r.params = k.substr(0, k.find('>'));
    r.ret = k.back();
    e->DeleteLocalRef(exec);
    e->DeleteLocalRef(kinds);
    e->DeleteLocalRef(found);
    std::lock_guard<std::mutex> guard(m_lock);
    // If another thread stored the same key first, emplace keeps that entry and this one is
    // discarded. Elements of an unordered_map do not move when it grows, so the pointer can be
    // kept by threads and by StaticMethod.
    const Resolved* stored = &m_methods.emplace(key, std::move(r)).first->second;
    return mine.emplace(key, stored).first->second;
  }

  // A new local reference for a value passed as an object (boxing numbers).
  jobject ToObject(JNIEnv* e, const JValue& v) {
    switch (v.index()) {
      case 1:
        // valueOf is called through C varargs, where the compiler converts nothing to the
        // parameter type; the casts supply the JNI type that the method expects.
        return e->CallStaticObjectMethod(m_box[0], m_valueOf[0], jboolean(std::get<bool>(v)));
      case 2:
        return e->CallStaticObjectMethod(m_box[1], m_valueOf[1], jint(std::get<int32_t>(v)));
      case 3:
        return e->CallStaticObjectMethod(m_box[2], m_valueOf[2], jlong(std::get<int64_t>(v)));
      case 4:
        return e->CallStaticObjectMethod(m_box[3], m_valueOf[3], jfloat(std::get<float>(v)));
      case 5:
        return e->CallStaticObjectMethod(m_box[4], m_valueOf[4], jdouble(std::get<double>(v)));
      case 6:
        return NewUtf16(e, std::get<std::string>(v));
      case 7:
        // A second reference is made so that the caller can treat the result like any other local
        // one, leaving the JniRef's global reference untouched.
        return Raw(std::get<JObject>(v)) ? e->NewLocalRef(Raw(std::get<JObject>(v))) : nullptr;
      default:
        return nullptr;
    }
  }

  template <typename T>
  static T Number(const JValue& v) {
    // Converts from whatever the argument holds to the type the parameter needs, as when an
    // int32_t goes to a long parameter. Values that are not numbers give zero.
    switch (v.index()) {
      case 1:
        return static_cast<T>(std::get<bool>(v));
      case 2:
        return static_cast<T>(std::get<int32_t>(v));
      case 3:
        return static_cast<T>(std::get<int64_t>(v));
      case 4:
        return static_cast<T>(std::get<float>(v));
      case 5:
        return static_cast<T>(std::get<double>(v));
      default:
        return T{};
    }
  }

  // Takes a local reference and releases it.
  JValue FromObject(JNIEnv* e, jobject o) {
    // A Java null becomes an empty value and not a JObject holding null.
    if (!o) return JValue{};
    JValue out;
    if (e->IsInstanceOf(o, m_string)) {
      out = FromUtf16(e, static_cast<jstring>(o));
    } else if (e->IsInstanceOf(o, m_box[1])) {
      out = static_cast<int32_t>(e->CallIntMethod(o, m_unbox[1]));
    } else if (e->IsInstanceOf(o, m_box[0])) {
      out = e->CallBooleanMethod(o, m_unbox[0]) == JNI_TRUE;
    } else if (e->IsInstanceOf(o, m_box[2])) {
      out = static_cast<int64_t>(e->CallLongMethod(o, m_unbox[2]));
    } else if (e->IsInstanceOf(o, m_box[3])) {
      out = static_cast<float>(e->CallFloatMethod(o, m_unbox[3]));
    } else if (e->IsInstanceOf(o, m_box[4])) {
      out = static_cast<double>(e->CallDoubleMethod(o, m_unbox[4]));
    } else {
      // Any other object is kept by a global reference, taken before the local one is deleted
      // below.
      out = JObject(std::make_shared<JniRef>(e->NewGlobalRef(o)));
    }
    e->DeleteLocalRef(o);
    return out;
  }

  // Expects a Resolved whose parameters match the arguments in number. Up to eight arguments are
  // converted in arrays on the stack, so common calls allocate nothing for them; longer lists use
  // vectors.
  JValue Invoke(JNIEnv* e, const Resolved& r, jobject target, std::span<const JValue> args, std::string_view what) {
    constexpr size_t kInline = 8;
    std::array<jvalue, kInline> inline_;  // every used entry is written below
    std::vector<jvalue> heap;
    jvalue* jv = inline_.data();
    if (args.size() > kInline) {
      heap.resize(args.size());
      jv = heap.data();
    }
    std::array<jobject, kInline> localsInline;
    std::vector<jobject> localsHeap;
    size_t locals = 0;
    // Remembers references created for this call, so they can be released after it. Past eight
    // they go to the vector.
    auto keepLocal = [&](jobject o) {
      if (locals < kInline) {
        localsInline[locals++] = o;
      } else {
        localsHeap.push_back(o);
      }
    };
    for (size_t i = 0; i < args.size(); ++i) {
      const JValue& a = args[i];
      // The parameter's letter decides which member of the jvalue union is written, not the
      // argument's own type: an int32_t 5 for a 'J' parameter must fill j, since Java reads all 64
      // bits.
      switch (r.params[i]) {
        case 'Z':
          jv[i].z = Number<int>(a) != 0;
          break;
        case 'B':
          jv[i].b = Number<jbyte>(a);
          break;
        case 'C':
          jv[i].c = Number<jchar>(a);
          break;
        case 'S':
          jv[i].s = Number<jshort>(a);
          break;
        case 'I':
          jv[i].i = Number<jint>(a);
          break;
        case 'J':
          jv[i].j = Number<jlong>(a);
          break;
        case 'F':
          jv[i].f = Number<jfloat>(a);
          break;
        case 'D':
          jv[i].d = Number<jdouble>(a);
          break;
        default:
          if (a.index() == 7) {
            // Passed as the borrowed global reference and not kept for release, since it belongs
            // to the JniRef.
            jv[i].l = Raw(std::get<JObject>(a));
          } else {
            jv[i].l = ToObject(e, a);
            if (jv[i].l) keepLocal(jv[i].l);
          }
      }
    }
    JValue out;
    const jclass c = r.cls;
    const bool s = r.isStatic;
    if (r.ctor) {
      // Null when the constructor threw; the pending exception is picked up at the end.
      jobject o = e->NewObjectA(c, r.id, jv);
      if (o) {
        out = JObject(std::make_shared<JniRef>(e->NewGlobalRef(o)));
        e->DeleteLocalRef(o);
      }
    } else {
      switch (r.ret) {
        case 'V':
          s ? e->CallStaticVoidMethodA(c, r.id, jv) : e->CallVoidMethodA(target, r.id, jv);
          break;
        case 'Z':
          out = (s ? e->CallStaticBooleanMethodA(c, r.id, jv) : e->CallBooleanMethodA(target, r.id, jv)) == JNI_TRUE;
          break;
        case 'B':
          // Byte, char and short have no alternative of their own in JValue and are widened to
          // int32_t.
          out = int32_t(s ? e->CallStaticByteMethodA(c, r.id, jv) : e->CallByteMethodA(target, r.id, jv));
          break;
        case 'C':
          out = int32_t(s ? e->CallStaticCharMethodA(c, r.id, jv) : e->CallCharMethodA(target, r.id, jv));
          break;
        case 'S':
          out = int32_t(s ? e->CallStaticShortMethodA(c, r.id, jv) : e->CallShortMethodA(target, r.id, jv));
          break;
        case 'I':
          out = int32_t(s ? e->CallStaticIntMethodA(c, r.id, jv) : e->CallIntMethodA(target, r.id, jv));
          break;
        case 'J':
          out = int64_t(s ? e->CallStaticLongMethodA(c, r.id, jv) : e->CallLongMethodA(target, r.id, jv));
          break;
        case 'F':
          out = float(s ? e->CallStaticFloatMethodA(c, r.id, jv) : e->CallFloatMethodA(target, r.id, jv));
          break;
        case 'D':
          out = double(s ? e->CallStaticDoubleMethodA(c, r.id, jv) : e->CallDoubleMethodA(target, r.id, jv));
          break;
        default: {
          jobject o = s ? e->CallStaticObjectMethodA(c, r.id, jv) : e->CallObjectMethodA(target, r.id, jv);
          // FromObject() makes further JNI calls, which are not allowed while an exception is
          // pending.
          if (!e->ExceptionCheck()) out = FromObject(e, o);
        }
      }
    }
    // Done before the exception check so that failed calls release their references too; JNI
    // permits this with an exception pending.
    for (size_t i = 0; i < std::min(locals, kInline); ++i) e->DeleteLocalRef(localsInline[i]);
    for (jobject o : localsHeap) e->DeleteLocalRef(o);
    // Testing first avoids building the message string for calls that succeed.
    if (e->ExceptionCheck() && Thrown(e, std::string(what))) return JValue{};
    Succeeded();
    return out;
  }

  std::mutex m_lock;  // guards the two tables
  StringMap<jclass> m_classes;
  StringMap<Resolved> m_methods;
  // Separate from m_lock, so looking up a callback does not wait for method lookups.
  std::mutex m_implLock;
  std::unordered_map<jlong, std::shared_ptr<NativeInterface>> m_impls;
  // Handles count up and are not reused, so a late call with a released handle finds no entry
  // instead of someone else's implementation.
  jlong m_nextImpl = 1;

  // Filled by Start() before Bridge() hands the object out and only read afterwards, so they need
  // no lock.
  jclass m_reflect = nullptr, m_nativeProxy = nullptr, m_string = nullptr, m_classClass = nullptr;
  jmethodID m_resolve = nullptr, m_getStatic = nullptr, m_make = nullptr, m_getName = nullptr, m_toString = nullptr;
  std::array<jclass, 5> m_prim{};  // boolean, int, long, float, double .class
  std::array<jclass, 5> m_box{};   // Boolean, Integer, Long, Float, Double
  // All four arrays share one order, and position i belongs to the JValue alternative i + 1.
  std::array<jmethodID, 5> m_valueOf{}, m_unbox{};
};

// Runs when Java calls a method of a proxy, on Java's thread and with the environment Java passes
// in. The arguments become JValues, and the result goes back as an object, boxed if it is a
// number.
jobject JNICALL JniBridge::Invoke0(JNIEnv* e, jclass, jlong handle, jstring method, jobjectArray args) {
  std::shared_ptr<NativeInterface> impl;
  {
    std::lock_guard<std::mutex> guard(g_bridge->m_implLock);
    // Copying the pointer keeps the implementation alive during the call even if the handle is
    // released meanwhile. The lock is dropped before Invoke(), so the callback may use the bridge,
    // Implement() included.
    if (auto it = g_bridge->m_impls.find(handle); it != g_bridge->m_impls.end()) impl = it->second;
  }
  if (!impl) return nullptr;
  std::vector<JValue> values;
  const jsize n = e->GetArrayLength(args);
  // Each element comes as a new local reference, which FromObject() releases.
  for (jsize i = 0; i < n; ++i) values.push_back(g_bridge->FromObject(e, e->GetObjectArrayElement(args, i)));
  try {
    const JValue result = impl->Invoke(FromUtf16(e, method), values);
    return g_bridge->ToObject(e, result);
  } catch (const std::exception& ex) {
    // A C++ exception must not unwind through Java frames, so it is turned into a Java one, which
    // is raised when this function returns.
    jclass rt = e->FindClass("java/lang/RuntimeException");
    e->ThrowNew(rt, ex.what());
    return nullptr;
  }
}

void JNICALL JniBridge::Release(JNIEnv*, jclass, jlong handle) {
  // Locals are destroyed in reverse order, so the guard unlocks first. The implementation's
  // destructor may therefore call the bridge without deadlocking.
  std::shared_ptr<NativeInterface> gone;  // destroyed outside the lock
  std::lock_guard<std::mutex> guard(g_bridge->m_implLock);
  if (auto it = g_bridge->m_impls.find(handle); it != g_bridge->m_impls.end()) {
    gone = std::move(it->second);
    g_bridge->m_impls.erase(it);
  }
}

// Loads the JVM library, joins a JVM already running in the process or creates one, then looks up
// everything the other methods need. On failure it returns false with the reason in why, and the
// caller must not use this object.
bool JniBridge::Start(const JavaSettings& settings, std::string& why) {
  // libjvm is loaded here, not linked: a process that never asks for Java
  // never loads it.
  const char* lib = std::getenv("FERROX_JVM_LIBRARY");
  // An empty variable counts as unset, and the path fixed at build time is used.
  if (!lib || !*lib) lib = FERROX_JVM_LIBRARY;
  void* jvm = dlopen(lib, RTLD_NOW | RTLD_GLOBAL);
  if (!jvm) {
    why = std::string("cannot load the JVM: ") + dlerror();
    return false;
  }
  using GetCreated = jint (*)(JavaVM**, jsize, jsize*);
  using Create = jint (*)(JavaVM**, void**, void*);
  const auto getCreated = reinterpret_cast<GetCreated>(dlsym(jvm, "JNI_GetCreatedJavaVMs"));
  const auto create = reinterpret_cast<Create>(dlsym(jvm, "JNI_CreateJavaVM"));
  if (!getCreated || !create) {
    why = std::string(lib) + " is not a JVM library";
    return false;
  }
  JNIEnv* e = nullptr;
  jsize existing = 0;
  // A process can hold only one JVM, so a running one is used as it is; the class path and options
  // in settings have no effect then.
  if (getCreated(&g_vm, 1, &existing) != JNI_OK || existing == 0) {
    std::string classPath = settings.classPath;
    if (classPath.empty()) classPath = DefaultClassPath();
    std::vector<std::string> texts = {"-Djava.class.path=" + classPath,
                                      // Leave SIGINT, SIGTERM and SIGHUP to the program.
                                      "-Xrs"};
    texts.insert(texts.end(), settings.options.begin(), settings.options.end());
    std::vector<JavaVMOption> options(texts.size());
    // The options point into texts, so the list must be complete before this loop, as adding to it
    // could move the strings, and it must live until the JVM has been created.
    for (size_t i = 0; i < texts.size(); ++i) options[i].optionString = texts[i].data();
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An option the JVM does not know makes the start fail instead of being skipped.
    args.ignoreUnrecognized = JNI_FALSE;
    if (create(&g_vm, reinterpret_cast<void**>(&e), &args) != JNI_OK) {
      g_vm = nullptr;
      why = "the JVM did not start";
      return false;
    }
    t_env = e;  // this thread created it and stays attached
  } else {
    // The JVM may have been started on another thread, so this one is attached if needed.
    e = JniEnv();
  }
  // Returns a global reference, because the members outlive this call and serve all threads. A
  // missing class gives null with the exception cleared, so the next JNI call is allowed.
  auto global = [&](const char* name) {
    jclass local = e->FindClass(name);
    if (!local) {
      e->ExceptionClear();
      return jclass{};
    }
    auto g = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    return g;
  };
  m_reflect = global("ferrox/bridge/Reflect");
  m_nativeProxy = global("ferrox/bridge/NativeProxy");
  // Checked before any method lookup, since JNI must not be given a null class.
  if (!m_reflect || !m_nativeProxy) {
    why = "the bridge's own classes are not on the class path";
    return false;
  }
  m_string = global("java/lang/String");
  m_classClass = global("java/lang/Class");
  m_resolve = e->GetStaticMethodID(m_reflect, "resolve",
                                   "(Ljava/lang/Class;Ljava/lang/String;[Ljava/lang/Class;Z)[Ljava/lang/Object;");
  m_getStatic = e->GetStaticMethodID(m_reflect, "getStatic", "(Ljava/lang/Class;Ljava/lang/String;)Ljava/lang/Object;");
  m_make = e->GetStaticMethodID(m_nativeProxy, "make", "(Ljava/lang/Class;J)Ljava/lang/Object;");
  m_getName = e->GetMethodID(m_classClass, "getName", "()Ljava/lang/String;");
  jclass object = e->FindClass("java/lang/Object");
  m_toString = e->GetMethodID(object, "toString", "()Ljava/lang/String;");
  e->DeleteLocalRef(object);
  const char* boxes[] = {"java/lang/Boolean", "java/lang/Integer", "java/lang/Long", "java/lang/Float",
                         "java/lang/Double"};
  const char* prims[] = {"Z", "I", "J", "F", "D"};
  const char* unboxers[] = {"booleanValue", "intValue", "longValue", "floatValue", "doubleValue"};
  // The three lists above must keep the order boolean, int, long, float, double, because the
  // conversions pick their entries by fixed index.
  for (int i = 0; i < 5; ++i) {
    m_box[i] = global(boxes[i]);
    const std::string p = prims[i];
    // For Integer the signature comes out as "(I)Ljava/lang/Integer;".
    m_valueOf[i] = e->GetStaticMethodID(m_box[i], "valueOf", ("(" + p + ")L" + boxes[i] + ";").c_str());
    m_unbox[i] = e->GetMethodID(m_box[i], unboxers[i], ("()" + p).c_str());
    // FindClass() cannot return int.class and its like, so they are read from the TYPE field of
    // each box class.
    jfieldID type = e->GetStaticFieldID(m_box[i], "TYPE", "Ljava/lang/Class;");
    jobject cls = e->GetStaticObjectField(m_box[i], type);
    m_prim[i] = static_cast<jclass>(e->NewGlobalRef(cls));
    e->DeleteLocalRef(cls);
  }
  const JNINativeMethod natives[] = {
      {const_cast<char*>("invoke0"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;"),
       reinterpret_cast<void*>(&JniBridge::Invoke0)},
      {const_cast<char*>("release"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&JniBridge::Release)},
  };
  // Links the static native methods of NativeProxy to the functions here; names and signatures
  // must match the Java declarations exactly or this fails.
  if (e->RegisterNatives(m_nativeProxy, natives, 2) != 0 || e->ExceptionCheck()) {
    e->ExceptionClear();
    why = "could not register the bridge's native methods";
    return false;
  }
  return true;
}

std::once_flag g_once;
bool g_started = false;

}  // namespace

// Returns this thread's environment, attaching the thread if necessary, or null without a JVM. An
// environment belongs to one thread and must not be passed to another.
JNIEnv* JniEnv() {
  if (t_env) [[likely]]
    return t_env;
  if (!g_vm) return nullptr;
  void* env = nullptr;
  // Covers threads that are already attached, such as Java's own. They are not marked for
  // detaching, because the bridge did not attach them.
  if (g_vm->GetEnv(&env, JNI_VERSION_10) == JNI_OK) return t_env = static_cast<JNIEnv*>(env);
  JavaVMAttachArgs args{JNI_VERSION_10, nullptr, nullptr};
  // As a daemon, the thread does not keep the JVM from shutting down.
  if (g_vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK) return nullptr;
  t_detach.attached = true;
  return t_env = static_cast<JNIEnv*>(env);
}

std::string DefaultClassPath() {
  // An empty variable counts as unset here too.
  if (const char* cp = std::getenv("FERROX_JAVA_CLASSPATH"); cp && *cp) return cp;
  return FERROX_JAVA_CLASSES;
}

JavaBridge& Bridge(const JavaSettings& settings) {
  static JavaBridge* bridge = nullptr;
  // Other threads calling meanwhile wait until the bridge is ready. A failed start is final as
  // well: later calls get the same AbsentBridge and no new attempt is made.
  std::call_once(g_once, [&] {
    // Set before the attempt, so BridgeStarted() is true even when the JVM could not be started.
    g_started = true;
    auto* jni = new JniBridge();  // lives as long as the process: so does the JVM
    std::string why;
    if (jni->Start(settings, why)) {
      // Set before Bridge() returns, so it is in place before any caller can resolve a method or
      // create a proxy.
      g_bridge = jni;
      bridge = jni;
    } else {
      engine::LogWarning("java: " + why);
      bridge = new AbsentBridge(why);
    }
  });
  return *bridge;
}

bool BridgeStarted() { return g_started; }

}  // namespace engine::java

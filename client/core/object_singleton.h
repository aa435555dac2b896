#pragma once
// A plain process-wide single instance, created on first use with T's
// default constructor; never replaced or destroyed. Use as a base:
//   class MailProxy : public ObjectSingleton<MailProxy> { ... };

namespace ferrox {

template <class T>
class ObjectSingleton {
 public:
  /// The one T. Thread-safe creation; T's own members are T's business.
  static T& instance() {
    static T* const one = new T();  // leaked on purpose: usable until exit
    return *one;
  }

 protected:
  ObjectSingleton() = default;
  ~ObjectSingleton() = default;
  ObjectSingleton(const ObjectSingleton&) = delete;
  ObjectSingleton& operator=(const ObjectSingleton&) = delete;
};

}  // namespace ferrox

#pragma once
// A behaviour registered as the single instance of its kind when a scene
// creates it (at Awake). No lazy creation: the accessor is empty until then,
// a later one replaces an earlier one, and it reads as empty once the
// registered behaviour is destroyed. Main thread only.
//   class TimeManager : public BehaviourSingleton<TimeManager> { ... };
// A derived Awake must call BehaviourSingleton<T>::Awake().

#include "engine/scene/behaviour.h"
#include "engine/scene/game_object.h"

namespace ferrox {

template <class T>
class BehaviourSingleton : public engine::Behaviour {
 public:
  /// The registered behaviour, or null.
  static T* instance() { return instanc.Get(); }

  /// The component of type T on the registering behaviour's object.
  static inline engine::ComponentHandle<T> instanc;

  void Awake() override { instanc = engine::ComponentHandle<T>(gameObject().template GetComponent<T>()); }
};

}  // namespace ferrox

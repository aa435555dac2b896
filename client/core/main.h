#pragma once
// The start-up behaviour: starts the publisher SDK, hands it the back key
// and releases it when destroyed.

#include <memory>

#include "client/core/publisher_sdk.h"
#include "engine/scene/behaviour.h"

namespace ferrox {

class Main : public engine::Behaviour {
 public:
  Main();
  /// With a given SDK (tests, or a publisher build that wires its own).
  explicit Main(std::shared_ptr<IPublisherSdk> sdk);

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "Main"; }

  IPublisherSdk& sdk() { return *m_sdk; }

 private:
  std::shared_ptr<IPublisherSdk> m_sdk;
};

}  // namespace ferrox

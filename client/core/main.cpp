/*
 * Ties the publisher SDK to the behaviour's life: Start initialises it, Escape notifies it before
 * quitting, and OnDestroy releases it.
 */
#include "client/core/main.h"

#include <atomic>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/runtime/engine.h"

namespace ferrox {
namespace {
std::atomic<PublisherSdkFactory> g_factory{nullptr};
}  // namespace

// Affects later MakePublisherSdk calls only; a Main already constructed keeps the SDK it picked.
void SetPublisherSdkFactory(PublisherSdkFactory factory) { g_factory = factory; }

std::unique_ptr<IPublisherSdk> MakePublisherSdk() {
  if (PublisherSdkFactory f = g_factory.load()) {
    // A factory may return null; the NoPublisherSdk fallback below then applies, so callers always
    // get an object.
    if (auto sdk = f()) return sdk;
  }
  return std::make_unique<NoPublisherSdk>();
}

Main::Main() : m_sdk(MakePublisherSdk()) {}
Main::Main(std::shared_ptr<IPublisherSdk> sdk) : m_sdk(sdk ? std::move(sdk) : std::make_shared<NoPublisherSdk>()) {}

void Main::Start() { m_sdk->InitSDK(); }

void Main::Update() {
  if (!engine().input().GetKeyDown(engine::KeyCode::Escape)) return;
  m_sdk->OnBackKey();
  engine().app().Quit();
}

void Main::OnDestroy() {
  m_sdk->ReleaseSDK();
  engine::LogInfo("destroy : 游戏对象被销毁了");
}

}  // namespace ferrox

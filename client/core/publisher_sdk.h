#pragma once
// The publisher's play-time SDK as Main drives it. The publisher layer
// supplies the real implementation; the default does nothing.

#include <memory>

namespace ferrox {

class IPublisherSdk {
 public:
  virtual ~IPublisherSdk() = default;
  /// At Main's start: obtain the SDK context and initialise the SDK.
  virtual void InitSDK() = 0;
  /// Back key: finish the phone activity and tell the launch screen to exit.
  virtual void OnBackKey() = 0;
  /// When Main is destroyed.
  virtual void ReleaseSDK() = 0;
};

/// Does nothing: desktop and headless builds have no publisher SDK.
class NoPublisherSdk final : public IPublisherSdk {
 public:
  void InitSDK() override {}
  void OnBackKey() override {}
  void ReleaseSDK() override {}
};

/// Makes the SDK for each new Main. Set once at start-up, before scenes load.
using PublisherSdkFactory = std::unique_ptr<IPublisherSdk> (*)();
void SetPublisherSdkFactory(PublisherSdkFactory factory);
std::unique_ptr<IPublisherSdk> MakePublisherSdk();

}  // namespace ferrox

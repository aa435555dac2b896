#pragma once
// Entry point of the sensitive-word check for every caller, and holder of
// the local fast word index. The remote check keeps no state: each call is
// independent and answers later, on the main thread, through exactly one of
// its three callbacks, or through none when the request fails.

#include <functional>
#include <string>

#include "client/account/words/fast_word_index.h"
#include "client/core/object_singleton.h"

namespace ferrox::account {

class SensitiveWordsFilter : public ObjectSingleton<SensitiveWordsFilter>, public FastWordIndex {
 public:
  /// Returns at once. HasCallback: words found; NoCallback: clean;
  /// TimeoutCallback: the service is busy. All three must be given; a
  /// missing one, or no TimeManager in the scene, is logged and nothing runs.
  void CheckSensitiveWords(std::string text, std::function<void()> HasCallback, std::function<void()> NoCallback,
                           std::function<void()> TimeoutCallback);

 private:
  friend class ObjectSingleton<SensitiveWordsFilter>;
  SensitiveWordsFilter();
};

}  // namespace ferrox::account

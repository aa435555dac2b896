/*
 * Forwards a text to TimeManager's word check and splits the single string result into a found and
 * a not-found callback. Constructing the filter registers the routine, so that is done before a
 * check is forwarded.
 */
#include "client/account/sensitive_words_filter.h"

#include "client/account/sensitive_words_check.h"
#include "client/core/debug_tool.h"
#include "client/core/time_manager.h"

namespace ferrox::account {

SensitiveWordsFilter::SensitiveWordsFilter() { SensitiveWordsCheck::Register(); }

void SensitiveWordsFilter::CheckSensitiveWords(std::string text, std::function<void()> HasCallback,
                                               std::function<void()> NoCallback,
                                               std::function<void()> TimeoutCallback) {
  // Checked up front because calling an empty std::function throws, and here that would happen
  // only later, when the answer arrives.
  if (!HasCallback || !NoCallback || !TimeoutCallback) {
    DebugTool::Error("SensitiveWordsFilter.CheckSensitiveWords needs all three callbacks; pass no-op ones instead");
    return;
  }
  TimeManager* timeManager = TimeManager::instance();
  if (!timeManager) {
    DebugTool::Error("SensitiveWordsFilter.CheckSensitiveWords: no TimeManager in the scene yet");
    return;
  }
  timeManager->CheckSensitiveWords(
      std::move(text),
      [HasCallback = std::move(HasCallback), NoCallback = std::move(NoCallback)](const std::string& result) {
        // The registered routine answers "Contains" or an empty string; anything but "Contains"
        // counts as clean.
        if (result == "Contains") {
          HasCallback();
        } else {
          NoCallback();
        }
      },
      std::move(TimeoutCallback));
}

}  // namespace ferrox::account

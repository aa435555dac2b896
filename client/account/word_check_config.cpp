/*
 * Copies the object's checkUrl into the shared settings of SensitiveWordsCheck.
 */
#include "client/account/word_check_config.h"

#include "client/account/sensitive_words_check.h"

namespace ferrox::account {

void WordCheckConfig::Apply() const { SensitiveWordsCheck::Settings().checkUrl = checkUrl; }

}  // namespace ferrox::account

#pragma once
// The ranking page last asked for and the entries of the page last received.

#include <map>

#include "account/rank.pb.h"
#include "client/core/object_singleton.h"

namespace ferrox::social {

class RankListProxy : public ObjectSingleton<RankListProxy> {
 public:
  static constexpr int kFirstPage = 1;
  static constexpr int kLastPage = 25;
  static constexpr int kRowsPerPage = 20;

  int page = kFirstPage;
  std::map<int, ProtocolVo::RankListUserInfo> ranklist;
};

enum class RankListState { None = 0, Prev = 1, Next = 2 };

/// The page after one step, kept between the first and the last page.
int StepPage(int page, RankListState step);

}  // namespace ferrox::social

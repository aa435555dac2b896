#include "client/core/timer_list.h"

#include <algorithm>

namespace ferrox {

void TimerList::AddTimeListener(std::string timeKey, TimerCallback finishFunc, std::optional<engine::ParamArr> paramArr,
                                int times, float span) {
  if (times == kRemoved) times = -1;  // still forever
  Count count{span, times};
  Body body{span, std::move(timeKey), std::move(finishFunc), std::move(paramArr)};
  if (m_inPass) {
    m_added.push_back(Pending{count, std::move(body)});
  } else {
    m_counts.push_back(count);
    m_bodies.push_back(std::move(body));
  }
}

void TimerList::RemoveTimeListener(std::string_view timeKey) {
  // Entries stay in place (marked) so that a running pass keeps its indices;
  // they are swept when the pass ends, or here when no pass runs.
  for (std::size_t i = 0; i < m_counts.size(); ++i) {
    if (m_counts[i].times != kRemoved && m_bodies[i].timeKey == timeKey) {
      m_counts[i].times = kRemoved;
      ++m_removed;
    }
  }
  std::erase_if(m_added, [&](const Pending& p) { return p.body.timeKey == timeKey; });
  if (!m_inPass) Settle();
}

void TimerList::Settle() {
  if (m_removed > 0) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
      if (m_counts[i].times == kRemoved) continue;
      if (out != i) {
        m_counts[out] = m_counts[i];
        m_bodies[out] = std::move(m_bodies[i]);
      }
      ++out;
    }
    m_counts.resize(out);
    m_bodies.erase(m_bodies.begin() + static_cast<std::ptrdiff_t>(out), m_bodies.end());
    m_removed = 0;
  }
  for (Pending& p : m_added) {
    m_counts.push_back(p.count);
    m_bodies.push_back(std::move(p.body));
  }
  m_added.clear();
  m_inPass = false;
}

void TimerList::Pass(float dt) {
  struct Guard {
    TimerList& self;
    ~Guard() { self.Settle(); }
  } guard{*this};
  m_inPass = true;
  // The vectors neither grow nor shrink during the pass, so indices and
  // references stay valid while handlers run. The counting loop stays free
  // of calls; firing is out of line.
  Count* const counts = m_counts.data();
  const std::size_t n = m_counts.size();
  for (std::size_t i = 0; i < n; ++i) {
    Count& c = counts[i];
    if (c.times == kRemoved) continue;
    if (c.times == 0) {
      c.times = kRemoved;
      ++m_removed;
      continue;
    }
    c.span -= dt;
    if (c.span > 0) continue;
    if (Fire(i)) return;  // a forever timer's firing ends this frame's pass
  }
}

bool TimerList::Fire(std::size_t i) {
  static const engine::ParamArr kNoParams;
  const bool forever = m_counts[i].times < 0;
  if (!forever) m_counts[i].times -= 1;
  const Body& b = m_bodies[i];
  b.callback(b.paramsArr ? *b.paramsArr : kNoParams);
  m_counts[i].span = b.beginSpan;
  return forever;
}

}  // namespace ferrox

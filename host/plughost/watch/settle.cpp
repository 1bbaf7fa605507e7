#include "settle.h"

namespace plughost::watch {

void Settle::changed(const std::string& key, const std::string& path, TimePoint now) {
  Pending& p = pending_[key];
  p.last = now;
  p.paths.insert(path);
}

std::vector<Settled> Settle::due(TimePoint now) {
  std::vector<Settled> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second.last < settle_) {
      ++it;
      continue;
    }
    out.push_back({it->first, std::move(it->second.paths)});
    it = pending_.erase(it);
  }
  return out;
}

void Settle::again(const Settled& settled, TimePoint now) {
  for (const std::string& path : settled.paths) changed(settled.key, path, now);
}

std::optional<TimePoint> Settle::next() const {
  std::optional<TimePoint> first;
  for (const auto& [key, p] : pending_)
    if (!first || p.last + settle_ < *first) first = p.last + settle_;
  return first;
}

}  // namespace plughost::watch

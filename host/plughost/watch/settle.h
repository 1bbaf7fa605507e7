// When a burst of saves is over. Editors save in several writes, under a
// temporary name that is then moved over the file, or by deleting the file
// and writing it anew; each step is an event. A key (a source of the game)
// is due once no event has come for it for the settle time: every event
// starts its time again, so a burst of saves is one due key, whatever the
// number of files of the key it touched. Pure: the time is given, never read.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plughost::watch {

using TimePoint = std::chrono::steady_clock::time_point;

struct Settled {
  std::string key;
  std::set<std::string> paths;  // the files of the key that changed in the burst
};

class Settle {
 public:
  explicit Settle(std::chrono::milliseconds settle) : settle_(settle) {}

  // An event for the file path of key at now.
  void changed(const std::string& key, const std::string& path, TimePoint now);
  // The keys quiet for the settle time at now, taken out, in key order.
  std::vector<Settled> due(TimePoint now);
  // A due key waited on again from now (a file not yet complete), with its paths.
  void again(const Settled& settled, TimePoint now);
  // When the next key is due; nothing when none waits.
  std::optional<TimePoint> next() const;
  bool waiting(const std::string& key) const { return pending_.count(key) != 0; }

 private:
  struct Pending {
    TimePoint last;
    std::set<std::string> paths;
  };
  std::chrono::milliseconds settle_;
  std::map<std::string, Pending> pending_;
};

}  // namespace plughost::watch

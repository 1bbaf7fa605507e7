/*
 * Keeps the edits found in the output folder until the frame each belongs to is written again, and
 * compares pictures by their pixels. An edit is noted under its slot, member, frame and role, and
 * leaves the map either through take, when its frame comes up, or through left, which must
 * therefore run after the source's frames are done. One mutex guards the map and both path lists.
 */
#include "user_edits.h"

#include <algorithm>

#include "png_decode.h"

namespace plughost {

void UserEdits::note(size_t slot, const OutputRecord& prior, bool unverified) {
  std::lock_guard<std::mutex> lock(mutex_);
  found_[{slot, prior.memberIndex, prior.frame, prior.role}] = {prior, unverified};
}

std::optional<EditFound> UserEdits::take(size_t slot, const OutputRecord& fresh) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = found_.find({slot, fresh.memberIndex, fresh.frame, fresh.role});
  if (at == found_.end()) return std::nullopt;
  EditFound edit = std::move(at->second);
  found_.erase(at);
  return edit;
}

std::vector<OutputRecord> UserEdits::left(size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<OutputRecord> records;
  // The key sorts by slot first, and this is the smallest key a slot can have, so the walk meets
  // all of the slot's edits and ends at the next slot's.
  auto at = found_.lower_bound({slot, INT64_MIN, INT32_MIN, OutputRole{}});
  while (at != found_.end() && std::get<0>(at->first) == slot) {
    records.push_back(std::move(at->second.prior));
    at = found_.erase(at);
  }
  return records;
}

void UserEdits::countKept(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.push_back(path);
}

void UserEdits::countSetAside(const std::string& mine) {
  std::lock_guard<std::mutex> lock(mutex_);
  setAside_.push_back(mine);
}

std::vector<std::string> UserEdits::kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths = kept_;
  // Threads count in any order; sorting the copy makes the result the same on each run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> UserEdits::setAside() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths = setAside_;
  std::sort(paths.begin(), paths.end());
  return paths;
}

namespace {

constexpr uint64_t kMaxPngBytes = uint64_t{1} << 30;

bool readBelow(const keep::ConfinedTree& tree, const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  keep::FileStream file = tree.openRead(path, ec);
  if (!file) return false;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    // Checked before the insert, so bytes never grows past the limit; a file of exactly that size
    // still passes.
    if (bytes.size() + n > kMaxPngBytes) return false;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return !std::ferror(file.get());
}

}  // namespace

bool samePixels(const keep::ConfinedTree& tree, const std::string& fresh, const std::string& other) {
  std::vector<uint8_t> a, b;
  pictures::PngHeader ha, hb;
  // Both headers are compared before either picture is decoded. A file that cannot be read or
  // parsed counts as different.
  if (!readBelow(tree, fresh, a) || !readBelow(tree, other, b) ||
      pictures::readPngHeader(a.data(), a.size(), ha) != pictures::PngError::Ok ||
      pictures::readPngHeader(b.data(), b.size(), hb) != pictures::PngError::Ok || ha.width != hb.width ||
      ha.height != hb.height)
    return false;
  pictures::PngImage ia, ib;
  if (pictures::decodePng(a.data(), a.size(), ia) != pictures::PngError::Ok ||
      pictures::decodePng(b.data(), b.size(), ib) != pictures::PngError::Ok)
    return false;
  return std::move(ia).rgba() == std::move(ib).rgba();
}

std::string mineSuffix(const std::string& frameSuffix) {
  const std::string png = ".png";
  // A suffix without .png is kept whole: ".1" gives ".1.mine.png".
  const std::string base =
      frameSuffix.ends_with(png) ? frameSuffix.substr(0, frameSuffix.size() - png.size()) : frameSuffix;
  return base + ".mine" + png;
}

}  // namespace plughost

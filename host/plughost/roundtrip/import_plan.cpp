#include "import_plan.h"

#include <algorithm>
#include <map>

#include "paths.h"
#include "picture.h"
#include "plain_path.h"
#include "text_util.h"

namespace plughost::roundtrip {

namespace fs = std::filesystem;

namespace {

// A relative path from the manifest, which anyone may have edited: used
// only when plain, so that nothing it names lies outside its folder.
bool safeRelative(const std::string& path) { return keep::isPlainPath(path); }

ImagePngs& imageFor(std::map<int64_t, ImagePngs>& images, const OutputRecord& o) {
  ImagePngs& image = images[o.memberIndex];
  image.member = o.memberIndex;
  if (image.memberName.empty()) image.memberName = o.member;
  if (image.plugin.empty()) image.plugin = o.plugin;
  return image;
}

// The frames, sheets and atlases of a source, by member; false when one
// names a path outside PNG_DIR.
bool collectImages(const SourceRecord& r, std::vector<ImagePngs>& out) {
  std::map<int64_t, ImagePngs> images;
  for (const OutputRecord& o : r.outputs) {
    if (o.path.empty()) continue;  // an empty frame: nothing was written
    const bool frame = o.role == OutputRole::Frame, sheet = o.role == OutputRole::Sheet,
               atlas = o.role == OutputRole::Atlas;
    if (!frame && !sheet && !atlas) continue;  // thumbnails, animations and gallery files are never read back
    if (!safeRelative(o.path) || o.width < 0 || o.height < 0) return false;
    ImagePngs& image = imageFor(images, o);
    if (frame)
      image.frames.push_back({o.frame, o.path, static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height)});
    else
      (sheet ? image.sheet : image.atlas) = o.path;
  }
  for (auto& [member, image] : images)
    if (!image.frames.empty()) out.push_back(std::move(image));
  return true;
}

Treatment treatmentOf(const SourceRecord& r, const std::vector<ImagePngs>& images) {
  if (images.empty()) return Treatment::Copy;
  if (r.kind == SourceKind::Archive) return Treatment::Archive;
  if (r.kind == SourceKind::Image && images.size() == 1 && images[0].member < 0) return Treatment::Image;
  return Treatment::Copy;
}

// Whether the convert's record of the input r came from is one the roots
// give: with --game any (there is one input), otherwise one of those this
// machine's convert recorded.
bool rootGiven(const SourceRecord& r, const GameRoots& roots, std::string& error) {
  if (roots.game) return true;
  if (!roots.recorded) {
    error =
        "its folder holds no journal of a convert on this machine (a folder copied or received): give the "
        "game folder with --game";
    return false;
  }
  if (std::find(roots.recorded->begin(), roots.recorded->end(), r.inputRoot) != roots.recorded->end()) return true;
  error = "the manifest names " + printable(r.inputRoot) +
          " as a game folder, and no convert on this machine read it into this folder; give the game folder with "
          "--game";
  return false;
}

// The path below the single input: below without the input's name that
// several inputs put first (there is one input, so there is none).
bool plannedSource(const SourceRecord& r, const GameRoots& roots, PlannedSource& p, std::string& error) {
  if (r.below.empty() || r.inputRoot.empty()) {
    error = "the manifest does not say where its files lay in the game folder (convert again with this plughost)";
    return false;
  }
  if (!rootGiven(r, roots, error)) return false;
  // A source lies at its input (a file given alone) or below it, at the
  // path below records; anything else is no convert's record.
  const fs::path path = pathFromText(r.path).lexically_normal(), root = pathFromText(r.inputRoot).lexically_normal();
  const std::string rel = genericPathText(path.lexically_relative(root));
  if (!safeRelative(r.below) || !path.is_absolute() ||
      (path != root && (!safeRelative(rel) || !r.below.ends_with(rel)))) {
    error = "the manifest names a file outside its game folder: " + printable(r.below);
    return false;
  }
  p.record = r;
  p.below = r.below;
  // Made from the root and a plain path below it, not taken as the manifest spells it.
  if (roots.game)
    p.original = *roots.game / pathFromText(r.below);
  else
    p.original = path == root ? root : root / pathFromText(rel);
  if (!collectImages(r, p.images)) {
    error = "the manifest names a picture outside its folder, or a negative size, for " + printable(r.below);
    return false;
  }
  p.treatment = treatmentOf(r, p.images);
  return true;
}

}  // namespace

bool readImportPlan(const std::string& manifestText, const GameRoots& gameRoots, ImportPlan& plan, std::string& error) {
  const std::optional<fs::path>& game = gameRoots.game;
  Manifest m;
  if (!parseManifest(manifestText, m, error)) return false;
  if (m.command != Command::Convert) {
    error = "the manifest is of " + (m.command ? std::string(commandName(*m.command)) : std::string("no command")) +
            ", not of convert";
    return false;
  }
  plan = ImportPlan{};
  // A manifest of version 1 has the settings only as their key.
  PictureSettings settings;
  if (m.pictures) {
    settings = *m.pictures;
  } else if (!settingsFromKey(m.settings, settings)) {
    error = "the manifest's settings are not those of a convert";
    return false;
  }
  plan.indexZeroTransparent = !settings.opaque;
  plan.keyColour = settings.keyColour;
  for (const OutputRecord& f : m.files) plan.named.insert(f.path);
  for (const SourceRecord& r : m.sources)
    for (const OutputRecord& o : r.outputs) {
      plan.named.insert(o.path);
      if (o.role == OutputRole::Animation && safeRelative(o.path)) plan.animations.push_back(o);
      if (o.role == OutputRole::UserEdit && safeRelative(o.path)) plan.setAside.push_back(o.path);
    }
  std::vector<std::string> roots;
  for (const SourceRecord& r : m.sources) {
    PlannedSource p;
    if (!plannedSource(r, gameRoots, p, error)) return false;
    if (std::find(roots.begin(), roots.end(), r.inputRoot) == roots.end()) roots.push_back(r.inputRoot);
    plan.sources.push_back(std::move(p));
  }
  if (game && roots.size() > 1) {
    error = "--game takes the place of one input, and this convert had " + std::to_string(roots.size());
    return false;
  }
  if (game)
    plan.gameRoots = {*game};
  else
    for (const std::string& root : roots) plan.gameRoots.push_back(pathFromText(root));
  return true;
}

}  // namespace plughost::roundtrip

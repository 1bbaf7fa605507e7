// The work on one source of an import: its edits found, the file rebuilt
// with them (and checked by our plugins), the result placed in MOD_DIR; or,
// with nothing edited, the original copied.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "decode_budget.h"
#include "family_calls.h"
#include "file_bytes.h"
#include "import_plan.h"
#include "import_run.h"
#include "mod_folder.h"
#include "plugin_set.h"
#include "rebuild.h"

namespace plughost::roundtrip {

class RebuildStage {
 public:
  // pngDir: the convert's folder, whose PNG files are read through it.
  RebuildStage(const PluginSet& plugins, const ImportPlan& plan, const ImportOptions& options,
               const ConfinedFiles& pngDir, ModFolder& mod);

  // An image or an archive source; thread-safe. Throws FatalError when the
  // disk is full.
  SourceOutcome rebuild(const PlannedSource& source);
  // Any source, copied as it is.
  SourceOutcome copy(const PlannedSource& source);
  // Whether a rebuild wrote this path (the data files of a TEX archive).
  bool writtenByRebuild(const std::string& below);

 private:
  // The frames of one image looked at and, when some were edited, the image
  // rebuilt with them (by rebuildWith); or why not.
  struct Edited {
    bool changed = false;
    rebuild::Outcome outcome;
    std::string refusal;
    std::vector<std::string> warnings;
  };
  using RebuildWith = std::function<rebuild::Outcome(const rebuild::FrameEdits&)>;
  Edited edited(const ImagePngs& pngs, const OpenHandle& image, std::optional<rebuild::ImageFormat> format,
                const rebuild::MapOptions& map, const RebuildWith& rebuildWith);
  bool memberEdit(const OpenHandle& archive, const std::vector<MemberInfo>& listing, const PlannedSource& source,
                  const ImagePngs& pngs, const rebuild::Checker& checker, std::map<int32_t, Bytes>& members,
                  SourceOutcome& outcome);
  SourceOutcome image(const PlannedSource& source, const rebuild::Checker& checker);
  SourceOutcome archive(const PlannedSource& source, const rebuild::Checker& checker);
  SourceOutcome texArchive(const PlannedSource& source, const rebuild::Checker& checker, const Bytes& index,
                           const std::map<int32_t, Bytes>& members, SourceOutcome outcome);
  SourceOutcome unedited(const PlannedSource& source);
  std::optional<FailureRecord> changedSinceConvert(const PlannedSource& source) const;
  // Places one rebuilt file; false with the failure in outcome.
  bool placeRebuilt(const std::string& below, const Bytes& bytes, const std::filesystem::path& original,
                    SourceOutcome& outcome);
  rebuild::MapOptions mapOptions(const std::string& plugin) const;
  const LoadedPlugin* plugin(const std::string& name) const;
  std::string dataFileBelow(const PlannedSource& index, int32_t number) const;

  const PluginSet& plugins_;
  const ImportPlan& plan_;
  const ImportOptions& options_;
  const ConfinedFiles& pngDir_;
  ModFolder& mod_;
  DecodeBudget decodeBudget_{kImportDecodeBudget};  // shared by the workers
  std::mutex mutex_;
  std::set<std::string> rebuilt_;
};

}  // namespace plughost::roundtrip

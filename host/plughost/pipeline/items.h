// The items of convert: a source file, or one member of an archive. A worker
// offers it to the plugins, goes into an archive's members (new items), and
// hands every frame of a picture to the output stage, all frames of one
// source in one item.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "archive_handles.h"
#include "host_calls.h"
#include "offer.h"
#include "output_stage.h"
#include "picture.h"
#include "plugin_set.h"
#include "sources.h"
#include "work_queue.h"

namespace plughost {

// One piece of work for the pool: a source (offered, then converted or
// opened as an archive) or one member of an archive source.
struct Task {
  uint32_t slot = 0;                      // the source's place in the run
  bool isMember = false;                  // a member of the source, not the source itself
  MemberInfo member;                      // the member as listed (index, name, size)
  Stem stem;                              // the member's stem, named in member order before any is written
  const LoadedPlugin* archive = nullptr;  // the plugin that listed the member, to reopen the archive with
};

struct ItemSettings {
  std::string match;  // --match; empty: everything
  int pngLevel = 1;
  bool opaque = false;                // palette entry 0 stays opaque
  std::optional<uint32_t> keyColour;  // 0xRRGGBB: transparent in Rgb frames
  bool animate = false;               // an animated PNG beside the frames of a multi-frame source
  uint32_t fps = 10;
  bool sheet = false;    // a sprite sheet and its atlas for a multi-frame source
  bool palette = false;  // the palettes of the indexed frames as files
};

// The transparency of a plugin's frames: palette entry 0 of the indexed
// frames of the sprite and sheet plugins (the background of sprites) unless
// opaque, and the key colour of Rgb frames when one is given.
pictures::Transparency transparencyFor(const std::string& plugin, const ItemSettings& settings);

class Items {
 public:
  Items(const PluginSet& plugins, const std::vector<Source>& sources, OutputStage& output, WorkQueue<Task>& queue,
        ItemSettings settings);
  // Queues a source, unless it is kept from an earlier run.
  void queueSource(uint32_t slot);
  void work(const Task& task);
  // A worker's item ended in an exception: recorded as a failure, the source left unfinished.
  void crashed(const Task& task, const std::string& what);
  // After the workers: one .gpl and one swatch for every palette the sources
  // use (those of an earlier run kept as they are); the first source in the
  // run's order that uses a palette names it.
  void writePalettes();
  // What was left out on purpose (an archive inside an archive), in the
  // run's order, for --verbose.
  std::vector<std::string> skipped() const;

 private:
  // A source: classified (readable, a TEX data file), then offered (a path
  // too long is not); an image is converted, an archive's members are queued.
  void workFile(const Task& task);
  bool readable(uint32_t slot);
  void noteNested(uint32_t slot, int64_t memberIndex, const std::string& member);
  static std::string tooLong(size_t units);  // "has N units, more than ..."
  // Why the plugin cannot open a data file of this TEX index; empty when it can.
  static std::string dataFilePathProblem(const Source& source);
  // True when members were queued: the last of them finishes the source.
  bool offerSource(uint32_t slot);
  bool enqueueMembers(uint32_t slot, OpenHandle& handle);
  // A member: fetched through its archive's shared handle and its size
  // checked, then offered like a file.
  void workMember(const Task& task);
  bool fetchBlock(const Task& task, HostBlock& block);
  // False when the run stopped before every frame was handled.
  bool offerMember(const Task& task, const HostBlock& block);
  void memberFailed(const Task& task, const std::string& call, FailureCode code, const std::string& reason);
  // The frames of one image as PNG files, each with its thumbnail; a
  // multi-frame source's frames kept for the files made of all of them
  // (within kMaxKeptForThumbnail unless --animate or --sheet asks for them).
  // False when the run stopped before every frame was handled.
  bool convertImage(const OpenHandle& image, uint32_t slot, const Stem& stem, int64_t memberIndex,
                    const std::string& memberName);
  struct ImageRun {
    const OpenHandle& image;
    uint32_t slot;
    const Stem& stem;
    OutputRecord base;  // what every frame's record shares
    ImageSummary summary;
    pictures::Transparency transparency;
    bool keep = false;  // frames are still being kept
    std::vector<Frame> kept;
    std::vector<std::string> names;  // the kept frames' file names
    uint64_t keptBytes = 0;
  };
  // False when the run stopped.
  bool convertFrames(ImageRun& run);
  bool writeFrame(ImageRun& run, int32_t f, Frame frame);
  void frameFailed(const ImageRun& run, int32_t f, const CallError& error);
  void keepFrame(ImageRun& run, Frame frame, std::string name);
  // A file or member that no plugin took: true when it counts as not an
  // image, else its failure is recorded.
  bool refused(uint32_t slot, int64_t memberIndex, const std::string& member, const std::string& name,
               const formats::Offer& offer);
  // A thumbnail below thumbs/ for a frame larger than one; false when the run stopped.
  bool writeThumbnail(uint32_t slot, const Stem& stem, const std::string& suffix, const OutputRecord& frame,
                      const PixelView& view, const pictures::Transparency& transparency);
  // The files made of all frames of a multi-frame source (run.kept): the
  // animated thumbnail, and as asked the animation and the sheet with its atlas.
  void writeFrameFiles(const ImageRun& run);
  // The animated PNG of the frames, full size or as the gallery's thumbnail;
  // false when the run stopped.
  bool writeAnimation(const ImageRun& run, std::span<const PixelView> views, bool thumbnail);
  // The sprite sheet and its atlas, which names the sheet's file as placed.
  void writeSheet(const ImageRun& run, std::span<const PixelView> views);
  // A file made of all frames that could not be made.
  void derivedFailed(const ImageRun& run, const std::string& what, const std::string& reason);
  // The key of a frame's palette, noted for writePalettes.
  std::string usePalette(uint32_t slot, int64_t memberIndex, int32_t frame, const std::string& name,
                         const uint8_t* palette);
  void memberFinished(uint32_t slot, bool whole);
  void finish(uint32_t slot);

  const PluginSet& plugins_;
  const std::vector<Source>& sources_;
  OutputStage& output_;
  WorkQueue<Task>& queue_;
  ItemSettings settings_;
  std::unique_ptr<std::atomic<int64_t>[]> pending_;  // per archive source: members not yet done
  std::unique_ptr<std::atomic<bool>[]> cut_;         // per source: an item of it was cut short
  std::vector<uint64_t> bounds_;                     // per archive source: the largest a member can be
  std::vector<std::string> dataPathProblems_;        // per TEX index: a data file whose path is too long
  ArchiveHandles archives_;
  mutable std::mutex notesMutex_;
  std::vector<std::tuple<uint32_t, int64_t, std::string>>
      notes_;  // slot, member, line                          // the archives whose members are being fetched
  struct PaletteUse {
    std::tuple<uint32_t, int64_t, int32_t> first;  // the item that uses it first in the run's order
    std::string name;
    pictures::Palette colours;
  };
  std::mutex paletteMutex_;
  std::map<std::string, PaletteUse> palettes_;  // by key
};

// The name of a frame's file after its stem: ".png" for a single frame, else
// ".<n>.png" with as many digits as the last frame number.
std::string frameSuffix(int32_t frame, int32_t count);

}  // namespace plughost

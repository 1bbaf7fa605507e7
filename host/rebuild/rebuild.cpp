// The library's entry points: each rebuilds, checks, and turns a refusal
// thrown on the way into the outcome's reason.
#include "rebuild.h"

#include "archive_rebuild.h"
#include "check.h"

namespace plughost::rebuild {

namespace {

Draft draftOf(ImageFormat format, std::span<const uint8_t> original, const FrameEdits& edits,
              const MapOptions& options) {
  switch (format) {
    case ImageFormat::Sprite: return rebuildSprite(original, edits, options);
    case ImageFormat::PackedSheet: return rebuildPackedSheet(original, edits, options);
    case ImageFormat::Dmm: return rebuildDmm(original, edits, options);
    case ImageFormat::Bitmap: return rebuildBitmap(original, edits, options);
  }
  refuse("no rebuilder for this format");
}

// Runs a rebuild; a refusal, or a file or allocation the system cannot
// give, becomes the outcome's reason.
template <class Result, class Run>
Result guarded(Run&& run) {
  Result result;
  try {
    run(result);
  } catch (const Refused& r) {
    result = Result{};
    result.refusal = r.what();
  } catch (const CheckStopped&) {
    throw;  // not the file's fault: the run stops
  } catch (const std::bad_alloc&) {
    result = Result{};
    result.refusal = "not enough memory to rebuild the file";
  } catch (const std::exception& e) {
    // Not a refusal the rebuilders made: reported as it is rather than lost.
    result = Result{};
    result.refusal = std::string("the rebuild failed: ") + e.what();
  }
  return result;
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(std::string_view pluginName, const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return plughost::formats::imageFormatOf(pluginName,
                                          std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

Outcome rebuildImage(const Checker& checker, ImageFormat format, std::span<const uint8_t> original,
                     const FrameEdits& edits, const MapOptions& options) {
  return guarded<Outcome>([&](Outcome& out) {
    Draft draft = draftOf(format, original, edits, options);
    checkImage(checker, format, original, draft);
    // The bytes are moved out only after the check, which still reads them from the draft.
    out.bytes = std::move(draft.bytes);
    out.summary = draft.summary;
  });
}

Outcome rebuildPack(const Checker& checker, std::span<const uint8_t> original,
                    const std::map<int32_t, Bytes>& members) {
  return guarded<Outcome>([&](Outcome& out) {
    // Stored before the check; if that refuses, guarded drops them again.
    out.bytes = rebuildPackBytes(original, members);
    checkPack(checker, original, out.bytes, members);
  });
}

// On success refusal is left untouched, so it signals failure only if it was empty on entry.
// Exceptions other than Refused go through to the caller.
std::set<int32_t> texDataFilesFor(std::span<const uint8_t> index, const std::map<int32_t, Bytes>& members,
                                  std::string& refusal) {
  try {
    return texFileNumbers(readTexIndex(index), members);
  } catch (const Refused& r) {
    refusal = r.what();
    return {};
  }
}

TexOutcome rebuildTex(const Checker& checker, const TexFiles& original, const std::map<int32_t, Bytes>& members) {
  return guarded<TexOutcome>([&](TexOutcome& out) {
    out.files = rebuildTexFiles(original, members);
    // The check reads the files where they are stored in the outcome, so nothing is copied.
    checkTex(checker, original, out.files, members);
  });
}

}  // namespace plughost::rebuild

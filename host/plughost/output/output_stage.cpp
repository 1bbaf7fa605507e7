#include "output_stage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>

#include "content_hash.h"
#include "errors.h"
#include "fill_hash.h"
#include "folders.h"
#include "journal_rewrite.h"
#include "orva_version.h"
#include "os.h"
#include "paths.h"
#include "plain_path.h"
#include "resume_plan.h"
#include "text_util.h"
#include "user_edits.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// Captures the span and not the bytes, so the caller's buffer must live until the fill has run.
// fillTemp runs it before returning.
Fill bytesFill(std::span<const uint8_t> bytes) {
  return [bytes](std::FILE* file, std::string& error) { return writeAll(file, bytes, error); };
}

// An empty error code means success. A failed open leaves text as it was; a failed read leaves the
// part read so far in it, so callers must look at the result before using text.
std::error_code readAll(const keep::ConfinedTree& tree, const std::string& path, std::string& text) {
  std::error_code ec;
  keep::FileStream file = tree.openRead(path, ec);
  if (!file) return ec;
  text.clear();
  char chunk[1 << 14];
  // fread gives 0 both at the end of the file and on an error; the ferror check after the loop
  // tells the two apart.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, got);
  return std::ferror(file.get()) ? std::make_error_code(std::errc::io_error) : std::error_code();
}

}  // namespace

OutputStage::OutputStage(fs::path root, StageSettings settings)
    : root_(std::move(root)),
      settings_(std::move(settings)),
      folder_(root_, outputLayout()),
      tree_(folder_.tree()),
      names_(
          tree_, settings_.overwrite,
          [this](const std::string& path) {
            if (!journal_->removeOurs(path) && settings_.overwrite) tree_.removeFile(path);
          },
          settings_.command == Command::Convert) {
  readPrior();
  folder_.makeTempArea();
  // A twin goes once the fdatasync that put its file's record on the disk
  // has returned, as in place(), but on the journal's thread: unlinking
  // each twin cost a single worker (extract) a tenth of its time. The
  // writer, and its thread, end before the folder (members' order).
  journal_->whenDurable([this](uint64_t durable) { folder_.removeTwins(durable); });
  for (const std::string& name : {folder_.tempArea(), std::string(kManifestName), std::string(keep::kJournalName),
                                  keep::rewriteNameOf(keep::kJournalName), std::string(keep::kLockName)})
    names_.reserve(name);
  if (settings_.command == Command::Convert) names_.reserveArea(kThumbnailArea);
}

// False means only that there is no manifest. One that is not a plain file, cannot be read or does
// not parse throws, so it is not overwritten later. The text read stays in manifestText_, for
// saveManifest to compare with.
bool OutputStage::readManifest(Manifest& prior) {
  const keep::EntryKind kind = tree_.kind(kManifestName);
  if (kind == keep::EntryKind::Missing) return false;
  std::string problem;
  if (kind != keep::EntryKind::File || readAll(tree_, kManifestName, manifestText_) ||
      !parseManifest(manifestText_, prior, problem))
    throw FatalError(printable(pathText(root_ / kManifestName)) +
                     " is not a manifest plughost can read; give another output folder, or move that file away");
  return true;
}

void OutputStage::readPrior() {
  Manifest prior;
  // A manifest that is not ours refuses the folder before a journal is made in it.
  const bool manifest = tree_.kind(keep::kJournalName) == keep::EntryKind::Missing && readManifest(prior);
  journal_.emplace(tree_);
  takeBackUnrecorded(folder_, *journal_);
  if (journal_->hasRecords()) {
    // The journal knows more than any manifest: one is read only to tell
    // whether it needs writing again.
    if (tree_.kind(kManifestName) != keep::EntryKind::File || readAll(tree_, kManifestName, manifestText_))
      manifestText_.clear();
    // Records lost to damaged bytes: the manifest says which files they named.
    Manifest listed;
    std::string problem;
    if (journal_->damaged() && parseManifest(manifestText_, listed, problem)) journal_->adoptUnrecorded(listed);
    prior = journal_->rebuilt();
    journal_->removeOrphans();
  } else if (manifest || readManifest(prior)) {
    prior = journal_->adopt(std::move(prior));
  } else {
    return;
  }
  for (SourceRecord& s : prior.sources) {
    priorOrder_.push_back(s.path);
    prior_[s.path] = std::move(s);
  }
  galleryName_ = prior.gallery;
  priorFiles_ = std::move(prior.files);
  if (prior.command != settings_.command || prior.settings != settings_.settings) settings_.force = true;
}

OutputStage::~OutputStage() {
  // The journal on the disk first: the temp area holds the twins of the
  // files whose records are not yet there.
  folder_.close(!journal_->sync());
}

void OutputStage::prepare(const std::vector<Source>& sources, const std::function<void(size_t)>& ready) {
  sources_ = sources;
  sourceHashes_.assign(sources.size(), std::nullopt);
  records_.assign(sources.size(), {});
  json_.assign(sources.size(), {});
  kept_.assign(sources.size(), false);
  stems_.assign(sources.size(), {});
  for (size_t i = 0; i < sources.size(); ++i) slotOf_[sources[i].key] = i;
  claimKept(planResume(sources));
  nameGallery();  // before the sources: a source named "index" must not push the gallery aside
  // The run's settings, with the gallery's name, are recorded before any of its files.
  recordRun();
  nameSources(sources, ready);
}

void OutputStage::recordRun() {
  Manifest header;
  header.plughost = ORVA_VERSION_TEXT;
  header.command = settings_.command;
  header.settings = settings_.settings;
  header.pictures = settings_.pictures;
  header.gallery = galleryName_;
  if (const std::error_code ec = journal_->run(header, folder_.tempArea()))
    throw FatalError(pathProblem("cannot write to", root_ / keep::kJournalName, ec));
}

ResumeFacts OutputStage::resumeFacts() {
  // The palettes of the earlier run that are still whole on disk.
  std::map<std::string, int> palettesOnDisk;
  for (const OutputRecord& f : priorFiles_)
    if (!f.palette.empty() && journal_->stands(f.path)) ++palettesOnDisk[f.palette];
  ResumeFacts facts;
  facts.force = settings_.force;
  facts.extras = settings_.extras;
  facts.onDisk = [this](const OutputRecord& o) {
    return o.edited ? tree_.kind(o.path) == keep::EntryKind::File : journal_->stands(o.path);
  };
  facts.sameBytes = [this](const SourceRecord& prior, const Source& now) {
    return !prior.hash.empty() && sourceHash(slotOf_.at(now.key)) == prior.hash;
  };
  facts.paletteWhole = [palettes = std::move(palettesOnDisk)](const std::string& palette) {
    const auto found = palettes.find(palette);
    return found != palettes.end() && found->second >= 2;  // its .gpl and swatch
  };
  return facts;
}

std::vector<const SourceRecord*> OutputStage::planResume(const std::vector<Source>& sources) {
  // First what was ours: files of sources to redo may be written again; files
  // of kept sources, and of sources not in this run, stay.
  const ResumeFacts facts = resumeFacts();
  std::vector<const SourceRecord*> claims;
  for (const auto& key : priorOrder_) {
    const SourceRecord& p = prior_.at(key);
    const auto slot = slotOf_.find(key);
    const Source* now = slot == slotOf_.end() ? nullptr : &sources[slot->second];
    if (resumePlan(p, now, facts) == Resume::Redo) {
      noteEdits(slot->second, p);  // a source to redo is one of this run's
      continue;
    }
    claims.push_back(&p);
    if (now != nullptr) {
      kept_[slot->second] = true;
      SourceRecord& kept = records_[slot->second];
      kept = p;
      kept.display = now->display;
      // Its bytes are the same at another time (a copied game): recorded
      // with the time, so that the next run need not hash it again.
      if (kept.modified != now->modified) {
        kept.modified = now->modified;
        journal_->completed(kept.path, sourceJson(kept));
      }
    }
  }
  if (!galleryName_.empty() && owns(galleryName_)) names_.markFree(galleryName_);
  for (const OutputRecord& f : priorFiles_)
    if (owns(f.path)) names_.markFree(f.path);
  return claims;
}

void OutputStage::noteEdits(size_t slot, const SourceRecord& prior) {
  for (const OutputRecord& o : prior.outputs) {
    if (o.path.empty()) continue;
    if (owns(o.path)) {
      names_.markFree(o.path);
      continue;
    }
    if (tree_.kind(o.path) != keep::EntryKind::File) continue;
    if (o.role == OutputRole::UserEdit) {
      names_.claim(o.path);
      records_[slot].outputs.push_back(o);
    } else if (editable(o.role)) {
      names_.claim(o.path);
      edits_.note(slot, o, o.hash.empty() && !o.edited);
    }
  }
}

std::string OutputStage::sourceHash(size_t slot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sourceHashes_[slot]) return *sourceHashes_[slot];
  }
  const Source& now = sources_[slot];
  std::string hash;
  const auto prior = prior_.find(now.key);
  if (prior != prior_.end() && prior->second.size == now.size && prior->second.modified == now.modified &&
      !prior->second.hash.empty()) {
    hash = prior->second.hash;
  } else if (now.problem.empty()) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFile(now.absolute), std::fclose);
    if (file) hash = keep::contentHash(file.get()).value_or("");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sourceHashes_[slot] = hash;
  return hash;
}

bool OutputStage::sourceUnchanged(size_t slot) {
  const Source& now = sources_[slot];
  const auto prior = prior_.find(now.key);
  if (prior == prior_.end() || prior->second.size != now.size) return false;
  // A record without a hash (an earlier version's) has its time to go by.
  if (prior->second.hash.empty()) return prior->second.modified == now.modified;
  return sourceHash(slot) == prior->second.hash;
}

// Names are claimed for sources without a slot too; otherwise a new source could be given the name
// of a file that is to stay. Only those with a slot also get their stem entered in stems_.
void OutputStage::claimKept(const std::vector<const SourceRecord*>& claims) {
  for (const SourceRecord* p : claims) {
    const auto slot = slotOf_.find(p->path);
    if (!p->stem.empty()) {
      const Stem s = names_.claimStem(p->stem);
      if (slot != slotOf_.end()) stems_[slot->second] = s;
    }
    for (const OutputRecord& o : p->outputs)
      if (!o.path.empty()) names_.claim(o.path);
  }
}

void OutputStage::nameSources(const std::vector<Source>& sources, const std::function<void(size_t)>& ready) {
  // Stems a batch at a time: the workers that start on them meanwhile name files too.
  constexpr size_t kBatch = 128;
  // The lock in names_ is free between batches, so workers already started do not wait until every
  // source has been named.
  for (size_t begin = 0; begin < sources.size(); begin += kBatch) {
    const size_t end = std::min(sources.size(), begin + kBatch);
    std::vector<const std::vector<std::string>*> parts;
    for (size_t i = begin; i < end; ++i)
      if (!kept_[i]) parts.push_back(&sources[i].parts);
    const std::vector<Stem> named = names_.stems("", parts);
    // named has entries only for sources that are not kept, so n advances apart from i. If slot 1
    // of slots 0 to 2 is kept, slot 0 gets named[0] and slot 2 gets named[1].
    for (size_t i = begin, n = 0; i < end; ++i) {
      if (!kept_[i]) {
        SourceRecord& r = records_[i];
        r.path = sources[i].key;
        r.display = sources[i].display;
        r.below = sources[i].below;
        r.inputRoot = sources[i].inputRoot;
        r.size = sources[i].size;
        r.modified = sources[i].modified;
        stems_[i] = named[n++];
        r.stem = stems_[i].path();
      }
      // Called for kept sources as well, and only after the record and stem of slot i are set,
      // because a worker may read them from this moment on.
      if (ready) ready(i);
    }
  }
}

void OutputStage::nameGallery() {
  // A gallery name from an earlier run is used again, so the page stays where it was. Without one,
  // only convert picks a name; whatever the table gives for "index.html" is then used throughout
  // the run.
  if (settings_.command == Command::Convert && galleryName_.empty()) {
    const Stem index = names_.stem("", {"index"});
    galleryName_ = names_.file(index, ".html").path;
  } else if (!galleryName_.empty()) {
    names_.claim(galleryName_);
  }
}

// The path of the source's stem serves as the folder here, so the members of an archive land below
// the archive's own name.
Stem OutputStage::memberStem(size_t slot, const std::vector<std::string>& parts) {
  return names_.stem(stems_[slot].path(), parts);
}

uint64_t defaultBudget(uint64_t inputBytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Four times the input plus 1 GiB: an input of 1 GiB may give 5 GiB. The limit is divided rather
  // than the input multiplied, so the test itself cannot overflow, and inputs too large for the
  // sum get the highest value.
  return inputBytes > (UINT64_MAX - kGiB) / 4 ? UINT64_MAX : 4 * inputBytes + kGiB;
}

void OutputStage::stop(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first reason stays and later ones are dropped. Flag and reason are set under one lock, so
  // a thread that sees the flag and then asks stopReason() waits until the text is there.
  if (!stopped_.exchange(true)) stopReason_ = reason;
}

std::string OutputStage::stopReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopReason_;
}

std::error_code OutputStage::commit(const std::string& temp, const PlacedName& placed, const std::string& key,
                                    const OutputRecord* record, std::optional<keep::FileFacts> facts) {
  if (!facts) facts = tree_.facts(temp);
  if (!facts) return std::make_error_code(std::errc::io_error);
  if (record != nullptr) {
    OutputRecord named = *record;
    named.path = placed.path;
    if (const std::error_code ec = journal_->placed(key, named, *facts)) return ec;
  }
  std::optional<JournalProgress> recorded;
  if (record != nullptr) recorded = JournalProgress{journal_->written(), journal_->durable()};
  const std::error_code ec = folder_.place(temp, placed.path, placed.replace, recorded);
  // A file placed as the user's is recorded, but never ours.
  if (!ec && record != nullptr && !record->edited) journal_->moved(placed.path, *facts);
  return ec;
}

bool OutputStage::fillTemp(const std::string& temp, const Fill& fill, uint64_t& bytes,
                           std::optional<keep::FileFacts>& facts, std::string& error) {
  const Filled filled = folder_.fill(temp, fill);
  if (!filled.ok) {
    error = filled.error;
    if (isNoSpace(filled.errorNumber)) stop(folder_.noSpaceLine());
    return false;
  }
  bytes = filled.bytes;
  facts = filled.facts;
  return true;
}

bool OutputStage::placeTemp(const std::string& temp, const std::optional<keep::FileFacts>& facts, const Stem& stem,
                            const std::string& suffix, const std::string& area, const std::string& key,
                            OutputRecord& meta, std::string& error, bool recorded) {
  const uint64_t bytes = meta.bytes;
  if (settings_.budget != 0 && written_.fetch_add(bytes) + bytes > settings_.budget) {
    tree_.removeFile(temp);
    stop("the output would pass " + std::to_string(settings_.budget) +
         " bytes, the most this run may write (--max-output)");
    return false;
  }
  if (settings_.budget == 0) written_ += bytes;
  int errorNumber = 0;
  for (int attempt = 0;; ++attempt) {
    PlacedName placed;
    try {
      placed = names_.file(stem, suffix, area);
    } catch (const fs::filesystem_error& e) {
      errorNumber = errnoOf(e.code());
      error = "cannot make the folder: " + errorWords(errorNumber);
      break;
    }
    const std::error_code ec = commit(temp, placed, key, recorded ? &meta : nullptr, facts);
    if (!ec) {
      meta.path = placed.path;
      ++files_;
      return true;
    }
    errorNumber = errnoOf(ec);
    error = errorNumber == EEXIST ? "a file of that name appeared meanwhile"
                                  : "cannot move into place: " + errorWords(errorNumber);
    if (errorNumber != EEXIST || attempt > 8) break;
  }
  tree_.removeFile(temp);
  if (isNoSpace(errorNumber)) stop(folder_.noSpaceLine());
  return false;
}

std::string OutputStage::hashOf(const std::string& temp, const std::optional<HashedFill>& hashed,
                                uint64_t bytes) const {
  // The size tells that the hash taken while writing covers the whole file.
  if (hashed && hashed->bytes == bytes) return hashed->hash;
  return keep::contentHash(tree_, temp).value_or("");
}

bool OutputStage::write(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta, const Fill& fill,
                        const std::string& area, std::string* placed) {
  if (stopped()) return false;
  std::optional<EditFound> edit;
  if (editable(meta.role)) {
    edit = edits_.take(slot, meta);
    // Edits carried in are the frames' files: the one there may be the
    // carried edit an earlier run of this folder placed, told by the edit.
    if (edit && (!settings_.carried || edit->unverified))
      return writeOverEdit(slot, stem, suffix, std::move(meta), fill, *edit, placed);
  }
  const std::string temp = folder_.tempFile();
  std::string error;
  // The source's key was set before its slot was handed out, and stays.
  std::optional<keep::FileFacts> facts;
  std::optional<HashedFill> hashed;
  const Fill hashing = [&](std::FILE* file, std::string& fillError) {
    const FillHash hash(file);
    const bool ok = fill(file, fillError);
    hashed = hash.taken();
    return ok;
  };
  const bool filled = fillTemp(temp, meta.hash.empty() ? hashing : fill, meta.bytes, facts, error);
  if (filled && meta.hash.empty()) meta.hash = hashOf(temp, hashed, meta.bytes);
  if (edit && !filled) {
    tree_.removeFile(temp);
    return writeOverEdit(slot, stem, suffix, std::move(meta), fill, *edit, placed);
  }
  if (filled && editable(meta.role) && settings_.carried) {
    std::optional<CarriedEdit> carried = settings_.carried(sources_[slot].below, meta);
    if (edit && !carried) {
      tree_.removeFile(temp);
      return writeOverEdit(slot, stem, suffix, std::move(meta), fill, *edit, placed);
    }
    if (edit && keepCarried(slot, meta, edit->prior, *carried, placed)) {
      tree_.removeFile(temp);
      return true;
    }
    if (carried) return writeCarried(slot, stem, suffix, std::move(meta), {temp, facts}, *carried, area, placed);
  }
  if (!filled || !placeTemp(temp, facts, stem, suffix, area, records_[slot].path, meta, error)) {
    writeFailed(slot, meta, std::move(error));
    return false;
  }
  record(slot, std::move(meta), placed);
  return true;
}

bool OutputStage::writeOverEdit(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta,
                                const Fill& fill, const EditFound& edit, std::string* placed) {
  const std::string& key = records_[slot].path;
  if (edit.unverified) {
    // Adopted from a manifest without hashes: plughost's when its pixels
    // are the frame's, and then written over like any file of ours.
    const std::string temp = folder_.tempFile();
    std::string error;
    std::optional<keep::FileFacts> facts;
    if (fillTemp(temp, fill, meta.bytes, facts, error) && samePixels(tree_, temp, edit.prior.path)) {
      meta.hash = keep::contentHash(tree_, temp).value_or("");
      if (!commit(temp, {edit.prior.path, true}, key, &meta, facts)) {
        meta.path = edit.prior.path;
        written_ += meta.bytes;
        ++files_;
        record(slot, std::move(meta), placed);
        return true;
      }
    }
    tree_.removeFile(temp);
    if (stopped()) return false;
  }
  if (sourceUnchanged(slot)) {
    // The same frame: the edit is its file, as import will read it.
    OutputRecord kept = meta;
    kept.path = edit.prior.path;
    kept.edited = true;
    kept.hash.clear();
    const std::optional<keep::FileFacts> facts = tree_.facts(kept.path);
    kept.bytes = facts ? facts->size : edit.prior.bytes;
    edits_.countKept(kept.path);
    record(slot, std::move(kept), placed);
    return true;
  }
  setAside(slot, stem, suffix, meta, edit.prior);
  return write(slot, stem, suffix, std::move(meta), fill, "", placed);
}

// Whether the file at path holds these bytes.
bool OutputStage::holds(const std::string& path, std::span<const uint8_t> bytes) const {
  const std::optional<keep::FileFacts> facts = tree_.facts(path);
  return facts && facts->size == bytes.size() && keep::contentHash(tree_, path) == keep::contentHash(bytes);
}

bool OutputStage::keepCarried(size_t slot, const OutputRecord& meta, const OutputRecord& prior, const CarriedEdit& edit,
                              std::string* placed) {
  if (edit.verdict == CarryVerdict::Carry && holds(prior.path, edit.bytes)) {
    // Placed by an earlier run of this folder that did not finish: the
    // carried edit already, at its name.
    OutputRecord kept = meta;
    kept.path = prior.path;
    kept.edited = true;
    kept.hash.clear();
    kept.bytes = edit.bytes.size();
    record(slot, std::move(kept), placed);
    if (edit.placed) edit.placed(prior.path, "");
    return true;
  }
  // Another file of the user's at the frame's name: it stays theirs, beside
  // the frame this run writes.
  OutputRecord users = prior;
  users.role = OutputRole::UserEdit;
  users.edited = true;
  users.hash.clear();
  record(slot, std::move(users), nullptr);
  return false;
}

std::optional<std::string> OutputStage::mineThere(size_t slot, const OutputRecord& meta,
                                                  std::span<const uint8_t> bytes) {
  std::vector<OutputRecord> outputs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outputs = records_[slot].outputs;
  }
  for (const OutputRecord& o : outputs)
    if (o.role == OutputRole::UserEdit && o.edited && o.memberIndex == meta.memberIndex && o.frame == meta.frame &&
        holds(o.path, bytes)) {
      // Listed where this run gets to it, after its frame, as a run that
      // placed it would list it.
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<OutputRecord>& listed = records_[slot].outputs;
      const auto at =
          std::find_if(listed.begin(), listed.end(), [&](const OutputRecord& l) { return l.path == o.path; });
      if (at != listed.end()) std::rotate(at, at + 1, listed.end());
      return o.path;
    }
  return std::nullopt;
}

bool OutputStage::placeUserFile(size_t slot, const Stem& stem, const std::string& suffix, const std::string& area,
                                OutputRecord meta, std::span<const uint8_t> bytes, std::string* placed) {
  meta.edited = true;
  meta.hash.clear();
  const std::string temp = folder_.tempFile();
  std::string error;
  std::optional<keep::FileFacts> facts;
  // Recorded in the journal as edited: the user's, never ours, but known
  // at its name to a run after a kill, as the manifest makes it known to a
  // later run.
  if (!fillTemp(temp, bytesFill(bytes), meta.bytes, facts, error) ||
      !placeTemp(temp, facts, stem, suffix, area, records_[slot].path, meta, error)) {
    writeFailed(slot, meta, std::move(error));
    return false;
  }
  record(slot, std::move(meta), placed);
  return true;
}

bool OutputStage::writeCarried(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta,
                               FilledTemp fresh, const CarriedEdit& edit, const std::string& area,
                               std::string* placed) {
  if (edit.verdict == CarryVerdict::Carry) {
    // The edit's bytes are the frame's file, the user's, as import reads it.
    tree_.removeFile(fresh.temp);
    std::string frame;
    const bool ok = placeUserFile(slot, stem, suffix, area, std::move(meta), edit.bytes, &frame);
    if (edit.placed) edit.placed(frame, "");
    if (placed != nullptr) *placed = frame;
    return ok;
  }
  // A conflict: the fresh frame takes the name, the edit is kept beside it.
  OutputRecord aside = meta;
  aside.role = OutputRole::UserEdit;
  std::string error;
  if (!placeTemp(fresh.temp, fresh.facts, stem, suffix, area, records_[slot].path, meta, error)) {
    writeFailed(slot, meta, std::move(error));
    meta.path.clear();
  } else {
    record(slot, meta, placed);
  }
  std::string mine;
  bool kept = false;
  // Kept beside the frame by an earlier run of this folder that did not finish.
  if (const std::optional<std::string> there = mineThere(slot, aside, edit.bytes)) {
    mine = *there;
    kept = true;
  } else {
    kept = placeUserFile(slot, stem, mineSuffix(suffix), area, std::move(aside), edit.bytes, &mine);
  }
  if (kept) edits_.countSetAside(mine);
  if (edit.placed) edit.placed(meta.path, mine);
  return kept && !meta.path.empty();
}

bool OutputStage::setAside(size_t slot, const Stem& stem, const std::string& suffix, const OutputRecord& meta,
                           const OutputRecord& edit) {
  OutputRecord aside = meta;
  aside.role = OutputRole::UserEdit;
  aside.edited = true;
  aside.hash.clear();
  aside.path = edit.path;
  const PlacedName mine = names_.file(stem, mineSuffix(suffix));
  const bool moved = !mine.replace && !tree_.moveNoReplace(edit.path, mine.path);
  if (moved) {
    names_.release(edit.path);
    aside.path = mine.path;
    edits_.countSetAside(mine.path);
  }
  // Not moved: the edit stays at its name as the user's, and the fresh frame takes another.
  const std::optional<keep::FileFacts> facts = tree_.facts(aside.path);
  aside.bytes = facts ? facts->size : edit.bytes;
  record(slot, std::move(aside), nullptr);
  return moved;
}

bool writeAll(std::FILE* file, std::span<const uint8_t> bytes, std::string& error) {
  FillHash::writing(file, bytes);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    error = "cannot write: " + errorWords(errno);
    return false;
  }
  return true;
}

Stem OutputStage::runStem(const std::string& folder, const std::string& name) {
  return names_.stem("", {folder, name});
}

Stem OutputStage::pageStem(const std::string& name) { return names_.stem("", {name}); }

bool OutputStage::writeRunFile(const Stem& stem, const std::string& suffix, OutputRecord meta,
                               std::span<const uint8_t> bytes, std::string& error, std::string* placed) {
  if (stopped()) return false;
  const std::string temp = folder_.tempFile();
  std::optional<keep::FileFacts> facts;
  meta.hash = keep::contentHash(bytes);
  if (!fillTemp(temp, bytesFill(bytes), meta.bytes, facts, error) ||
      !placeTemp(temp, facts, stem, suffix, "", "", meta, error))
    return false;
  if (placed != nullptr) *placed = meta.path;
  std::lock_guard<std::mutex> lock(mutex_);
  runFiles_.push_back(std::move(meta));
  return true;
}

bool OutputStage::writeUserRunFile(const Stem& stem, const std::string& suffix, OutputRecord meta,
                                   std::span<const uint8_t> bytes, std::string& error, std::string* placed) {
  if (stopped()) return false;
  meta.edited = true;
  meta.hash.clear();
  const std::string temp = folder_.tempFile();
  std::optional<keep::FileFacts> facts;
  if (!fillTemp(temp, bytesFill(bytes), meta.bytes, facts, error) ||
      !placeTemp(temp, facts, stem, suffix, "", "", meta, error, false))
    return false;
  // Not counted as set aside: there is no frame beside it, and rebase says so itself.
  if (placed != nullptr) *placed = meta.path;
  std::lock_guard<std::mutex> lock(mutex_);
  runFiles_.push_back(std::move(meta));
  return true;
}

bool OutputStage::keepRunFiles(const std::string& palette) {
  std::vector<const OutputRecord*> files;
  for (const OutputRecord& f : priorFiles_) {
    if (f.palette != palette) continue;
    if (!journal_->stands(f.path)) return false;
    files.push_back(&f);
  }
  if (files.size() < 2) return false;
  for (const OutputRecord* f : files) {
    names_.claim(f->path);
    std::lock_guard<std::mutex> lock(mutex_);
    runFiles_.push_back(*f);
  }
  return true;
}

bool OutputStage::writeBytes(size_t slot, const Stem& stem, const std::string& suffix, OutputRecord meta,
                             std::span<const uint8_t> bytes, const std::string& area, std::string* placed) {
  meta.hash = keep::contentHash(bytes);
  return write(slot, stem, suffix, std::move(meta), bytesFill(bytes), area, placed);
}

void OutputStage::listEmpty(size_t slot, OutputRecord meta) {
  // The entry stands for an item that gave no file. Code that claims, frees or removes files
  // passes over empty paths.
  meta.path.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].outputs.push_back(std::move(meta));
}

void OutputStage::record(size_t slot, OutputRecord meta, std::string* placed) {
  if (placed != nullptr) *placed = meta.path;
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].outputs.push_back(std::move(meta));
}

void OutputStage::writeFailed(size_t slot, const OutputRecord& meta, std::string reason) {
  // A run being stopped is said once, by the stop; its writes give up silently.
  if (stopped()) return;
  fail(slot, {.memberIndex = meta.memberIndex,
              .member = meta.member,
              .frame = meta.frame,
              .code = FailureCode::WriteError,
              .reason = std::move(reason)});
}

void OutputStage::fail(size_t slot, FailureRecord failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].failures.push_back(std::move(failure));
}

void OutputStage::describe(size_t slot, SourceKind kind, const std::string& plugin) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_[slot].kind = kind;
  records_[slot].plugin = plugin;
}

void OutputStage::count(size_t slot, uint64_t members, uint64_t notImages, uint64_t filtered) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Added and not set, so a source may be counted in several steps.
  records_[slot].members += members;
  records_[slot].notImages += notImages;
  records_[slot].filtered += filtered;
}

namespace {

// Outputs and failures in item order, whatever order the threads wrote them in.
SourceRecord ordered(SourceRecord r) {
  // A fixed order makes equal results give equal text, which saveManifest needs in order to see
  // that nothing changed.
  std::sort(r.outputs.begin(), r.outputs.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.memberIndex, a.frame, a.role, a.path) < std::tie(b.memberIndex, b.frame, b.role, b.path);
  });
  std::sort(r.failures.begin(), r.failures.end(), [](const FailureRecord& a, const FailureRecord& b) {
    return std::tie(a.memberIndex, a.frame, a.code, a.reason) < std::tie(b.memberIndex, b.frame, b.code, b.reason);
  });
  return r;
}

}  // namespace

void OutputStage::complete(size_t slot) {
  std::vector<std::string> stale;
  SourceRecord done;
  const std::string hash = sourceHash(slot);
  // Edits of frames the source no longer gives stay where they are, the user's.
  std::vector<OutputRecord> left = edits_.left(slot);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_[slot].hash = hash;
    for (OutputRecord& o : left) {
      o.role = OutputRole::UserEdit;
      o.edited = true;
      o.hash.clear();
      records_[slot].outputs.push_back(std::move(o));
    }
    // A file that could not be written (a full disk) is no fault of the
    // source's: it is done again by the next run, as if this one had stopped.
    const auto& failures = records_[slot].failures;
    records_[slot].complete = std::none_of(failures.begin(), failures.end(),
                                           [](const FailureRecord& f) { return f.code == FailureCode::WriteError; });
    if (settings_.extras) records_[slot].extras = settings_.extras(records_[slot]);
    done = records_[slot];
  }
  // The entry is made here, on the worker's thread, not when the manifest is written.
  const bool complete = done.complete;
  std::string entry = sourceJson(ordered(std::move(done)));
  if (complete) journal_->completed(records_[slot].path, entry);  // the key stays as it was set
  {
    std::lock_guard<std::mutex> lock(mutex_);
    json_[slot] = std::move(entry);
    SourceRecord& r = records_[slot];
    const auto prior = prior_.find(r.path);
    if (prior == prior_.end()) return;
    std::set<std::string> now;
    for (const OutputRecord& o : r.outputs) now.insert(o.path);
    for (const OutputRecord& o : prior->second.outputs)
      if (!o.path.empty() && !now.count(o.path)) stale.push_back(o.path);
  }
  // Files an earlier run wrote for this source that it no longer gives.
  removeStale(stale);
}

void OutputStage::removeStale(const std::vector<std::string>& paths) {
  // A path handed out in this run may now hold another source's file and must stay, even though
  // the old record names it.
  for (const std::string& path : paths)
    if (!names_.handedOut(path)) journal_->removeOurs(path);
}

SourceRecord OutputStage::record(size_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_[slot];
}

bool OutputStage::keepUserRunFile(OutputRecord meta) {
  if (!keep::isPlainPath(meta.path) || owns(meta.path)) return false;
  const std::optional<keep::FileFacts> facts = tree_.facts(meta.path);
  if (!facts || tree_.kind(meta.path) != keep::EntryKind::File) return false;
  meta.edited = true;
  meta.hash.clear();
  meta.bytes = facts->size;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::vector<OutputRecord>* list : {&runFiles_, &priorFiles_})
    for (const OutputRecord& f : *list)
      if (f.path == meta.path) return true;
  names_.claim(meta.path);
  runFiles_.push_back(std::move(meta));
  return true;
}

std::vector<OutputRecord> OutputStage::userRunFiles() const {
  std::vector<OutputRecord> files;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::vector<OutputRecord>* list : {&runFiles_, &priorFiles_})
    for (const OutputRecord& f : *list)
      if (f.edited) files.push_back(f);
  return files;
}

std::vector<OutputRecord> OutputStage::runFiles() const {
  std::vector<OutputRecord> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    files = runFiles_;
  }
  std::sort(files.begin(), files.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.path, a.role) < std::tie(b.path, b.role);
  });
  return files;
}

Manifest OutputStage::manifestNow(std::vector<std::string>& json) const {
  Manifest m;
  m.plughost = ORVA_VERSION_TEXT;
  m.command = settings_.command;
  m.settings = settings_.settings;
  m.pictures = settings_.pictures;
  m.gallery = galleryName_;
  std::lock_guard<std::mutex> lock(mutex_);
  // The run's own files; those of an earlier run stay ours until they are written again or removed.
  m.files = runFiles_;
  std::set<std::string> ours;
  for (const OutputRecord& f : runFiles_) ours.insert(f.path);
  for (const OutputRecord& f : priorFiles_)
    if (!ours.count(f.path)) m.files.push_back(f);
  std::sort(m.files.begin(), m.files.end(), [](const OutputRecord& a, const OutputRecord& b) {
    return std::tie(a.path, a.role) < std::tie(b.path, b.role);
  });
  for (size_t i = 0; i < records_.size(); ++i) {
    const SourceRecord& r = records_[i];
    if (r.complete) {
      json.push_back(json_[i].empty() ? sourceJson(ordered(r)) : json_[i]);
      continue;
    }
    // Not finished: what it wrote so far, and what an earlier run wrote for
    // it, are all ours; the next run does it again.
    const auto prior = prior_.find(r.path);
    if (r.outputs.empty() && r.failures.empty() && prior == prior_.end()) continue;
    SourceRecord partial = r;
    partial.complete = false;
    if (prior != prior_.end()) {
      std::set<std::string> now;
      for (const OutputRecord& o : r.outputs) now.insert(o.path);
      for (const OutputRecord& o : prior->second.outputs)
        if (!o.path.empty() && !now.count(o.path)) partial.outputs.push_back(o);
    }
    json.push_back(sourceJson(ordered(std::move(partial))));
  }
  for (const std::string& key : priorOrder_)
    if (!slotOf_.count(key)) json.push_back(sourceJson(prior_.at(key)));
  return m;
}

bool OutputStage::writeWhole(const PlacedName& target, const std::string& text, const OutputRecord* record,
                             std::string& error) {
  const std::string temp = folder_.tempFile();
  uint64_t bytes = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  std::optional<keep::FileFacts> facts;
  if (!fillTemp(temp, bytesFill({data, text.size()}), bytes, facts, error)) return false;
  const std::error_code ec = commit(temp, target, "", record, facts);
  if (!ec) return true;
  error = "cannot move into place: " + errorWords(errnoOf(ec));
  tree_.removeFile(temp);
  return false;
}

void OutputStage::saveManifest() {
  std::vector<std::string> sources;
  const Manifest header = manifestNow(sources);
  const std::string text = manifestJson(header, sources);
  // Repeated saves cost no write while nothing has changed. The text is remembered only after a
  // successful write, so a failed one is not taken for done.
  if (text == manifestText_) return;
  std::string error;
  if (!writeWhole({kManifestName, true}, text, nullptr, error))
    throw FatalError("cannot write " + printable(pathText(root_ / kManifestName)) + ": " + error);
  manifestText_ = text;
}

void OutputStage::compactJournal() {
  // Skipped for a run that was stopped or asked to stop.
  if (!stopped() && !os::stopRequested()) journal_->compact();
}

fs::path OutputStage::writeGallery(const PageMaker& make) {
  std::vector<PageFile> pages = make({});
  std::map<std::string, std::string> renamed;
  std::vector<PlacedName> placed;
  for (const PageFile& page : pages) {
    PlacedName p{galleryName_, owns(galleryName_) || settings_.overwrite};
    // A page kept from a manifest without its journal (adopted) is no proof
    // that it is ours: it stays, and the new one takes another name, unless
    // it already is what this run would write.
    std::string there;
    if (page.name == "index.html" && !p.replace && tree_.kind(galleryName_) != keep::EntryKind::Missing &&
        (readAll(tree_, galleryName_, there) || there != page.text)) {
      p = names_.file(names_.stem("", {"index"}), ".html");
      galleryName_ = p.path;
    }
    if (page.name != "index.html") {
      const std::string base = page.name.ends_with(".html") ? page.name.substr(0, page.name.size() - 5) : page.name;
      p = names_.file(names_.stem("", {base}), ".html");
    }
    if (p.path != page.name) renamed[page.name] = p.path;
    placed.push_back(std::move(p));
  }
  if (!renamed.empty()) pages = make(renamed);
  fs::path index;
  std::set<std::string> written;
  for (size_t i = 0; i < pages.size() && i < placed.size(); ++i) {
    OutputRecord record;
    record.role = OutputRole::Gallery;
    record.path = placed[i].path;
    record.bytes = pages[i].text.size();
    record.hash =
        keep::contentHash(std::span(reinterpret_cast<const uint8_t*>(pages[i].text.data()), pages[i].text.size()));
    std::string old, error;
    const bool same = placed[i].replace && !readAll(tree_, placed[i].path, old) && old == pages[i].text;
    if (!same && !writeWhole(placed[i], pages[i].text, &record, error)) continue;
    if (i == 0) index = root_ / pathFromText(placed[i].path);
    written.insert(placed[i].path);
    std::lock_guard<std::mutex> lock(mutex_);
    runFiles_.push_back(std::move(record));
  }
  // Files of the run as a whole that an earlier run wrote and this one no longer has.
  std::vector<OutputRecord> prior;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> now;
    for (const OutputRecord& f : runFiles_) now.insert(f.path);
    for (const OutputRecord& f : priorFiles_)
      if (!now.count(f.path)) prior.push_back(f);
    priorFiles_.clear();
  }
  std::vector<std::string> stale;
  for (const OutputRecord& f : prior) stale.push_back(f.path);
  removeStale(stale);
  return index;
}

}  // namespace plughost

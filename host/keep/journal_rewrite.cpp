#include "journal_rewrite.h"

#include <cerrno>
#include <utility>

namespace plughost::keep {

namespace {

std::error_code written(std::FILE* file, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return {};
  return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace

std::string rewriteNameOf(std::string_view journal) { return std::string(journal) + ".new"; }

std::optional<JournalRewrite> JournalRewrite::begin(const ConfinedTree& tree, std::string_view journal,
                                                    std::error_code& ec) {
  const std::string name = rewriteNameOf(journal);
  FileStream file = tree.createFile(name, ec);
  if (!file) return std::nullopt;
  // Asked of the tree, not of the open file: Windows gives an open file no facts.
  const std::optional<FileFacts> facts = tree.facts(name);
  JournalRewrite rewrite(tree, std::string(journal), std::move(file), facts ? facts->identity : FileIdentity{});
  if (!facts) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = written(rewrite.file_.get(), kJournalHead);
  if (ec) return std::nullopt;  // the new file removed with rewrite
  return rewrite;
}

void JournalRewrite::removeLeftover(const ConfinedTree& tree, std::string_view journal) {
  const std::string name = rewriteNameOf(journal);
  const EntryKind kind = tree.kind(name);
  if (kind == EntryKind::File || kind == EntryKind::Link) tree.removeFile(name);
}

JournalRewrite::JournalRewrite(const ConfinedTree& tree, std::string journal, FileStream file, FileIdentity identity)
    : tree_(&tree),
      journal_(std::move(journal)),
      name_(rewriteNameOf(journal_)),
      file_(std::move(file)),
      identity_(identity) {}

JournalRewrite::JournalRewrite(JournalRewrite&& other) noexcept
    : tree_(other.tree_),
      journal_(std::move(other.journal_)),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      identity_(other.identity_),
      pending_(std::exchange(other.pending_, false)) {}

JournalRewrite::~JournalRewrite() {
  if (!pending_) return;
  file_.close();
  tree_->removeFile(name_);
}

std::error_code JournalRewrite::append(const JournalRecord& record) {
  return written(file_.get(), encodeRecord(record));
}

std::error_code JournalRewrite::commit() {
  if (const std::error_code ec = file_.syncData()) return ec;
  if (!file_.close()) return {errno != 0 ? errno : EIO, std::generic_category()};
  // The folder itself is not synced (the tree has no call for it): a power
  // cut just after the move may bring the old journal back, which is whole.
  if (const std::error_code ec = tree_->moveReplace(name_, journal_)) return ec;
  pending_ = false;
  return {};
}

}  // namespace plughost::keep

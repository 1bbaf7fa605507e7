// A journal replaced in full by a shorter one of the same meaning (its
// compact form). The new records go into a file of their own beside the
// journal, are made durable, and only then is that file moved over the
// journal: a crash at any moment leaves the old journal or the new one, each
// whole, and never a mixture. A new file that a crash left behind is no
// journal yet, and the next run removes it (removeLeftover).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "confined_tree.h"
#include "journal.h"

namespace plughost::keep {

// The name of the new file beside the journal at journal.
std::string rewriteNameOf(std::string_view journal);

class JournalRewrite {
 public:
  // The new file beside the journal, holding the head; one that is there
  // already is an error (std::errc::file_exists).
  static std::optional<JournalRewrite> begin(const ConfinedTree& tree, std::string_view journal, std::error_code& ec);
  // The new file left by a crash before its move, removed (a folder of that name stays).
  static void removeLeftover(const ConfinedTree& tree, std::string_view journal);
  JournalRewrite(JournalRewrite&& other) noexcept;
  JournalRewrite& operator=(JournalRewrite&&) = delete;
  // Not committed: the new file removed, the journal as it was.
  ~JournalRewrite();

  // The identity of the new file, which it keeps when it is moved over the journal.
  const FileIdentity& identity() const { return identity_; }
  std::error_code append(const JournalRecord& record);
  // The records flushed and made durable, the file closed and moved over the
  // journal. Whoever writes the journal must have closed it first: Windows
  // moves no file over one that is open.
  std::error_code commit();

 private:
  JournalRewrite(const ConfinedTree& tree, std::string journal, FileStream file, FileIdentity identity);

  const ConfinedTree* tree_;
  std::string journal_, name_;
  FileStream file_;
  FileIdentity identity_;
  bool pending_ = true;  // the new file lies beside the journal
};

}  // namespace plughost::keep

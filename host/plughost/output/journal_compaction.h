// The compact form of an output folder's journal: the fewest records whose
// replay gives the same manifest and the same files of ours as the journal
// they stand for, however many runs wrote it.
//
//   Run     the last run's header, once
//   Placed  one for each file still ours, with its facts now (two for a file
//           that is both a file of the run and a source's)
//   Adopted one for each file still adopted, as its record has it
//   Source  each source of the rebuilt manifest, as it stands there (complete
//           or not), after the Placed and Adopted records of its files
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"
#include "journal.h"
#include "manifest.h"

namespace plughost {

// records: the journal's, in order; rebuilt: the manifest they describe;
// ours, adopted: the files of ours and the adopted ones among them, by path,
// with their facts as recorded. The Run record's file is left for the caller
// to fill in with the identity of the journal that will hold it.
std::vector<keep::JournalRecord> compactRecords(const std::vector<keep::JournalRecord>& records,
                                                const Manifest& rebuilt,
                                                const std::map<std::string, keep::FileFacts>& ours,
                                                const std::map<std::string, keep::FileFacts>& adopted);

// When rewriting pays: the journal holds more than twice the records of its
// compact form. A journal written by one run over a fresh folder is as short
// as its compact form; every run that redoes sources lengthens it, and after
// a rewrite the journal must double again before the next one, so rewrites
// stay rare and the journal never holds more than about twice what it must.
constexpr bool compactionPays(uint64_t records, uint64_t compact) { return records > 2 * compact; }

}  // namespace plughost

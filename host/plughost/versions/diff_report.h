// The report page of a diff (REPORT_DIR/index.html): the summary, the
// changes grouped by folder and archive (unchanged items left out), the
// gallery's filter by path and by class, and for each changed frame the
// old and new frame side by side, the difference view and a flip between
// old and new in place; a palette change shows both palettes with the
// changed entries marked, a move both paths. Past singlePage changes the
// changes go to further pages (diff-001.html, ...) and index.html holds the
// summary and contents. Offline: the style and scripts are inline.
#pragma once

#include <cstddef>
#include <vector>

#include "diff_run.h"
#include "gallery.h"

namespace plughost::versions {

struct ReportLimits {
  size_t singlePage = 1000;  // changes that still fit on index.html alone
  size_t perPage = 500;      // changes on each further page
};

// index.html first, then the further pages.
std::vector<GalleryFile> reportPages(const DiffResult& result, const ReportLimits& limits = {});

}  // namespace plughost::versions

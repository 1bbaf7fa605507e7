// The path under which the host itself opens, creates or lists a file or
// folder. Windows refuses paths of MAX_PATH (260) units and more, and folders
// from 248, unless they carry the "\\?\" prefix; that prefix also turns the
// system's own path parsing off, so the path is made absolute and normalised
// first. Elsewhere, and for short paths, the path is used as it is.
// Plugins are never handed this form: they take the plain path.
#pragma once

#include <filesystem>

std::filesystem::path osPath(const std::filesystem::path& path);

#include "launch.h"

#include <algorithm>
#include <filesystem>

#include "errors.h"
#include "paths.h"
#include "subcommands.h"

namespace plughost {

namespace {

int runArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace

std::optional<std::vector<std::string>> droppedItems(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const std::vector<std::string> items(args.begin() + 1, args.end());
  // A subcommand name always wins over a file or folder of that name in the
  // current folder ("plughost plugins" beside the plugins folder lists them).
  const std::vector<std::string> names = subcommandNames();
  if (std::find(names.begin(), names.end(), items.front()) != names.end()) return std::nullopt;
  for (const std::string& item : items) {
    std::error_code ec;
    if (item.empty() || item.starts_with('-') || !std::filesystem::exists(osPath(pathFromText(item)), ec))
      return std::nullopt;
  }
  return items;
}

std::string droppedOutput(const std::string& item) {
  std::string base = item;
  // "Game/" and "Game\" name the folder Game; its output goes beside it.
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  return base + "-png";
}

LaunchResult launch(const std::vector<std::string>& args) {
  const auto items = droppedItems(args);
  if (!items) return {runArgs(args), false};
  // Exit codes rise with how bad the outcome is (done, failed items, usage,
  // fatal, interrupted), so the worst of the runs is the highest; an
  // interrupted run ends them all.
  LaunchResult result{0, true};
  for (const std::string& item : *items) {
    const int code = runArgs({args.front(), "convert", item, "-o", droppedOutput(item)});
    result.exitCode = std::max(result.exitCode, code);
    if (code == kExitInterrupted) break;
  }
  return result;
}

}  // namespace plughost

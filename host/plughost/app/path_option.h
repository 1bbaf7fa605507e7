// Command-line options that take paths. CLI11 would build std::filesystem::path
// from the argument's bytes, which Windows reads in the ANSI code page; the
// arguments are UTF-8 on every system (see the entry points), so they are
// taken as text and made paths here.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"

namespace plughost {

inline CLI::Option* addPathOption(CLI::App* app, const std::string& name, std::filesystem::path& target,
                                  const std::string& help) {
  auto* option = app->add_option_function<std::string>(
      name, [&target](const std::string& text) { target = pathFromText(text); }, help);
  if (!target.empty()) option->default_str(pathText(target));
  return option;
}

inline CLI::Option* addPathOption(CLI::App* app, const std::string& name, std::vector<std::filesystem::path>& target,
                                  const std::string& help) {
  return app->add_option_function<std::vector<std::string>>(
      name,
      [&target](const std::vector<std::string>& texts) {
        target.clear();
        for (const std::string& text : texts) target.push_back(pathFromText(text));
      },
      help);
}

}  // namespace plughost

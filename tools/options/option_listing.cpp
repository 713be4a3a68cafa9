/*
 * Describes a CLI11 command as JSON in one pass over its options. Positional arguments and dashed
 * options collect in two separate strings, which are joined into one object at the end.
 */
#include "tools/options/option_listing.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "tools/reports/frame_report.h"

namespace morix {

std::string OptionListingJson(const CLI::App& command, const std::set<std::string>& files) {
  std::string arguments;
  std::string options;
  for (const CLI::Option* option : command.get_options()) {
    std::vector<std::string> names;
    for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    bool file = false;
    // One listed spelling is enough: if only the long name is in `files`, the option still counts
    // as a file under its short name.
    for (const std::string& name : names) file = file || files.count(name) != 0;
    // CLI11 calls an option nonpositional when it has a short or long name, so only purely
    // positional ones are listed as arguments.
    if (!option->nonpositional()) {
      const std::string name = option->get_name(true);
      arguments += std::string(arguments.empty() ? "" : ",\n  ") + "{\"name\":" + JsonString(name) +
                   ",\"file\":" + (files.count(name) != 0 ? "true" : "false") + "}";
      continue;
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + JsonString(name);
    // A plain flag expects no items, so its value is written as null.
    const bool takesValue = option->get_items_expected_max() > 0;
    options += std::string(options.empty() ? "" : ",\n  ") + "{\"names\":[" + list +
               "],\"value\":" + (takesValue ? JsonString(option->get_type_name()) : std::string("null")) +
               ",\"file\":" + (file ? "true" : "false") + "}";
  }
  return "{\"command\":" + JsonString(command.get_name()) + ",\n \"arguments\":[\n  " + arguments +
         "],\n \"options\":[\n  " + options + "]}\n";
}

}  // namespace morix

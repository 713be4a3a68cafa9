/*
 * Declares the `morix` command line with CLI11, parses it into a CommandLine and runs the command
 * it names. RunMorix calls ParseMorix, which registers `render` and `kernel`; the effect options
 * both share come from the parameter table through AddEffectOptions and AddParamOption. Callbacks
 * write straight into the caller's CommandLine, so it has to outlive the parse. An option's check
 * runs before its callback, which lets the callback convert the text without testing it again. A
 * failed parse goes through ParseErrorMessage, which rewords leftover words and a missing command,
 * and ends as one line on standard error.
 */
#include "tools/commands/cli_app.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_text.h"
#include "tools/cli_errors.h"
#include "tools/commands/render_command.h"
#include "tools/options/effect_options.h"
#include "tools/options/keyed_options.h"
#include "tools/options/option_listing.h"
#include "tools/options/option_suggestion.h"
#include "tools/options/option_values.h"
#include "tools/reports/frame_report.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {
namespace {

// Wraps one of the pure option checks as a CLI11 validator; CLI11 puts the option's name in front of the
// reason, so every message names the option and what it accepts.
template <class Check>
CLI::Validator Checked(Check check, std::string description) {
  // CLI11 takes an empty string as acceptance and any other as the reason for refusal, so a check
  // returns nothing but its message. `check` is copied into the validator, which the option keeps,
  // so whatever it points to must last until the parse is over.
  return CLI::Validator([check](std::string& text) { return check(text); }, std::move(description));
}

// %g keeps six significant digits and drops trailing zeros, so a default of 1.0 shows as "1" and
// 0.25 as "0.25"; 32 characters hold the longest such text.
std::string DefaultText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The names of a choice row as CheckChoice takes them; they point into the table.
std::vector<std::string_view> ChoiceNames(const ParamRow& row) {
  std::vector<std::string_view> names;
  for (int32_t i = 0; i < ChoiceCount(row.choiceNames); ++i) names.push_back(ChoiceAt(row.choiceNames, i));
  return names;
}

// A check that refuses keys where an option holds one value for the whole sequence, before `check` looks.
template <class Check>
CLI::Validator OneValue(Check check, bool keyed) {
  return Checked(
      [check, keyed](const std::string& t) {
        // Where the command takes no keys at all, `keyed` is false and `check` alone judges the
        // text, so the message about sequences does not appear in a command that has none.
        if (keyed && LooksKeyed(t)) {
          return "holds one value for the whole sequence (keys FRAME:VALUE are for the real-valued effect "
                 "options), got '" +
                 t + "'";
        }
        // The conversion gives both returns of the lambda the one type its deduced result needs,
        // whatever string type `check` returns.
        return std::string(check(t));
      },
      "");
}

// `keyed`: the option may take keys over a sequence (`morix render`), where its row allows them.
// `files` gathers the names of the options that name files, for --list-options.
void AddParamOption(CLI::App& command, EffectOptions& options, const ParamRow& row, bool keyed,
                    std::set<std::string>& files) {
  const std::string flag = std::string("--") + row.cli.option;
  const Param p = row.param;
  const size_t index = static_cast<size_t>(p);
  // Stores a number and marks its row as given, so a typed value that equals the default can still
  // be told from an untouched one. The callbacks run after this function has returned, so `p` is
  // captured by value; only `options`, which the caller owns, is held by reference.
  const auto typed = [&options, p](double value) {
    options.values[p] = value;
    options.typed.set(static_cast<size_t>(p));
  };
  // `keyed` speaks for the command and Keyable for the row; keys need both. A row that fails only
  // the second still passes `keyed` to OneValue, so a render given keys there is told why they are
  // refused.
  const bool keys = keyed && Keyable(row);
  switch (row.kind) {
    // The value stored is the name's position in the row, held as a number, and the row's default
    // is such a position too, hence the cast before ChoiceAt. CheckChoice runs first, so
    // ChoiceIndex meets only names of this row.
    case ParamKind::Choice:
      command
          .add_option_function<std::string>(
              flag, [typed, p](const std::string& name) { typed(ChoiceIndex(p, name)); }, CliHelp(row))
          ->type_name(row.cli.valueName)
          ->default_str(std::string(ChoiceAt(row.choiceNames, static_cast<int32_t>(row.dephault))))
          ->check(OneValue([names = ChoiceNames(row)](const std::string& t) { return CheckChoice(t, names); },
                           keyed));
      break;
    // The check sees the raw text before CLI11 converts it to int32_t, so a word that is no whole
    // number gets the check's message and not the library's.
    case ParamKind::Integer:
      command
          .add_option_function<int32_t>(
              flag, [typed](int32_t n) { typed(n); }, CliHelp(row))
          ->type_name(row.cli.valueName)
          ->default_str(DefaultText(row.dephault))
          ->check(OneValue([valid = row.valid](const std::string& t) { return CheckWholeNumberIn(t, valid); },
                           keyed));
      break;
    case ParamKind::Number:
    case ParamKind::Angle: {
      const ParamRange r = row.valid.first;
      // A depth-of-field number's default depends on the map (its help says it).
      command
          .add_option_function<std::string>(
              flag,
              [typed, &options, index](const std::string& t) {
                // Keyed text fills both places: "10:2,20:5" stores two keys and also sets the
                // plain value to 2, the first key's, so code that reads only `values` still finds
                // a number. front() needs at least one key, which the check has established by
                // then.
                if (LooksKeyed(t)) {
                  options.keys[index] = ParseKeys(t).keys;  // checked below
                  typed(options.keys[index].front().value);
                } else {
                  // A plain number leaves the key list empty, so the keys and the value cannot
                  // contradict each other.
                  options.keys[index].clear();
                  typed(*ParseFiniteNumber(t));
                }
              },
              CliHelp(row))
          ->type_name(row.cli.valueName)
          ->default_str(row.defocus ? std::string() : DefaultText(row.dephault))
          ->check(keys ? Checked(
                             [r](const std::string& t) {
                               return LooksKeyed(t) ? ParseKeys(t).error : CheckNumberIn(t, r.lo, r.hi);
                             },
                             "")
                       : OneValue([r](const std::string& t) { return CheckNumberIn(t, r.lo, r.hi); }, keyed));
      break;
    }
    case ParamKind::File:
    case ParamKind::Channel:
      // Only file rows are listed; a channel or colour space is text as well, but names no file.
      if (row.kind == ParamKind::File) files.insert(flag);
      command
          .add_option_function<std::string>(
              flag,
              [&options, p](const std::string& text) {
                // Text does not fit `typed`, which takes a number, so the text is stored and the
                // row marked as given here.
                options.values.Text(p) = text;
                options.typed.set(static_cast<size_t>(p));
              },
              CliHelp(row))
          ->type_name(row.cli.valueName)
          ->check(Checked(row.kind == ParamKind::File       ? CheckFileName
                          : row.param == Param::ColourSpace ? CheckColourSpaceName
                                                            : CheckChannelName,
                          ""));
      break;
    case ParamKind::Point:
      command
          .add_option_function<std::string>(
              flag,
              [&options, p, index](const std::string& text) {
                // Both lists are emptied before either branch: a plain pixel then leaves no keys,
                // and the x and y keys are replaced together or not at all.
                options.keys[index].clear();
                options.keysY[index].clear();
                if (LooksKeyed(text)) {
                  ParsedPointKeys parsed = ParsePointKeys(text);  // checked below
                  // The first key also becomes the plain point: "1:100,200,9:300,400" sets (100,
                  // 200). It is read before the lists are moved out below, since a moved-from list
                  // may be empty and front() would then have nothing to return.
                  options.values.Point(p) = PixelPoint{static_cast<int32_t>(parsed.x.front().value),
                                                       static_cast<int32_t>(parsed.y.front().value)};
                  options.keys[index] = std::move(parsed.x);
                  options.keysY[index] = std::move(parsed.y);
                } else {
                  const auto pixel = ParsePixel(text);  // checked below
                  options.values.Point(p) = PixelPoint{pixel->first, pixel->second};
                }
                options.typed.set(static_cast<size_t>(p));
              },
              CliHelp(row))
          ->type_name(row.cli.valueName)
          ->check(Checked(
              [keys](const std::string& t) {
                // When the row or the command takes no keys, keyed text goes to CheckPixel like
                // any other text, and the user gets its message.
                return keys && LooksKeyed(t) ? ParsePointKeys(t).error : CheckPixel(t);
              },
              ""));
      break;
    case ParamKind::Toggle: {
      // A toggle becomes two flags, --NAME storing 1 and --no-NAME storing 0. With neither typed
      // no callback runs, so the value stays at its default and the row is not marked as given.
      CLI::Option* on = command.add_flag_callback(
          flag, [typed] { typed(1.0); }, row.cli.help);
      CLI::Option* off = command.add_flag_callback(
          std::string("--no-") + row.cli.option, [typed] { typed(0.0); }, row.cli.offHelp);
      // CLI11 records an exclusion on both options, so this one call refuses the pair in either
      // order.
      on->excludes(off);
      break;
    }
    // These kinds add no option. They are named one by one, with no default case, so that a
    // compiler can warn when a new ParamKind is not handled here.
    case ParamKind::Control:  // the host's rows only
    case ParamKind::Layer:
    case ParamKind::GroupStart:
    case ParamKind::GroupEnd:
      break;
  }
}

// `morix render` also takes the rows about files and the depth-of-field rows, after --cpu.
// Only `morix render` renders sequences, and so only it takes keys.
void AddEffectOptions(CLI::App& command, EffectOptions& options, bool defocus, std::set<std::string>& files) {
  const std::vector<const ParamRow*> rows = CliRows(defocus);
  // `defocus` is true for `morix render` alone, so it also decides whether keys are allowed.
  const bool keyed = defocus;
  for (const ParamRow* row : rows) {
    // The three loops set the order of the help: shared rows, then --cpu, then render-only rows,
    // then depth-of-field rows. A row should carry at most one of the two marks; with both it
    // would be registered twice for `render`, and CLI11 throws on a repeated option name.
    if (!row->defocus && !row->renderOnly) AddParamOption(command, options, *row, keyed, files);
  }
  command.add_flag("--cpu", options.cpu,
                   "render on the CPU only (the default uses a GPU where one is built in)");
  for (const ParamRow* row : rows) {
    if (defocus && row->renderOnly) AddParamOption(command, options, *row, keyed, files);
  }
  for (const ParamRow* row : rows) {
    // This loop does not test `defocus` itself: it adds whatever depth-of-field rows
    // CliRows(defocus) returned.
    if (row->defocus) AddParamOption(command, options, *row, keyed, files);
  }
}

// The options a render farm's task uses: resuming, gaps in the input, a share of the machine, the output's
// encoding and a report to parse.
void AddFarmOptions(CLI::App& render, RenderOptions& options) {
  render.add_flag(
      "--skip-existing", options.skipExisting,
      "leave frames whose output is already a complete image of this render: one that records other "
      "settings is rendered again (a requeued task resumes)");
  // The word becomes a bool: "skip" sets it and "error" clears it. The check lets no third word
  // through, so one comparison is enough.
  render
      .add_option_function<std::string>(
          "--missing", [&options](const std::string& m) { options.skipMissing = m == "skip"; },
          "a frame whose input does not exist: error (the default) stops the run, skip leaves the frame")
      ->type_name("error|skip")
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kChoices[] = {"error", "skip"};
            return CheckChoice(t, kChoices);
          },
          ""));
  render
      .add_option_function<int32_t>(
          "--threads", [&options](int32_t n) { options.threads = n; },
          "use at most N threads for rendering and image decoding (the render itself uses at most 6)")
      ->type_name("N")
      ->check(Checked([](const std::string& t) { return CheckWholeNumberIn(t, 1, kMaxThreadsOption); }, ""));
  // The names that make sense depend on the output's format, as the help says, so the parser
  // passes the text on without a check.
  render
      .add_option_function<std::string>(
          "--compression", [&options](const std::string& c) { options.compression = c; },
          "the output's compression: none, zip, zips, piz, dwaa, dwab, b44... for EXR; none, lzw, zip, "
          "packbits "
          "for TIFF (default: the input's)")
      ->type_name("NAME");
  render
      .add_option_function<std::string>(
          "--data-type", [&options](const std::string& d) { options.dataType = d; },
          "the output's channel type: half, float, uint8 or uint16, as its format stores (default: the "
          "input's)")
      ->type_name("TYPE")
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kTypes[] = {"half", "float", "uint8", "uint16"};
            return CheckChoice(t, kTypes);
          },
          ""));
  // The callback ignores its text because the check admits only "json". AsksForJsonReport looks
  // for the same option and word in argv, so a change of either has to be made in both places.
  render
      .add_option_function<std::string>(
          "--report", [&options](const std::string&) { options.reportJson = true; },
          "print a JSON line per frame and a summary line on standard output (docs/report.schema.json)")
      ->type_name("json")
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kFormats[] = {"json"};
            return CheckChoice(t, kFormats);
          },
          ""));
}

void AddRenderCommand(CLI::App& app, RenderOptions& options) {
  CLI::App* render = app.add_subcommand("render", "render one image or a frame sequence");
  // The options that name files: the table's file rows, and the command's own below.
  const auto files =
      std::make_shared<std::set<std::string>>(std::set<std::string>{"IN", "OUT", "--radius-out"});
  // One validator serves IN, OUT and --radius-out; check() takes it by value, so each option has
  // its own copy.
  const CLI::Validator fileName = Checked([](const std::string& t) { return CheckFileName(t); }, "");
  render->add_option("IN", options.input, "input image; with --frames a pattern such as shot.####.exr")
      ->required()
      ->check(fileName);
  render->add_option("OUT", options.output, "output image; its extension picks the format")
      ->required()
      ->check(fileName);
  // `true` brings in the render-only and depth-of-field rows and allows keys; the call also adds
  // the table's file options to the set that --list-options prints from.
  AddEffectOptions(*render, options.effect, true, *files);
  render
      ->add_option_function<std::string>(
          "--depth", [&options](const std::string& d) { options.depth = d; },
          "engine buffer depth: 8, 16 or float (default: the input file's)")
      ->type_name("D")
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kDepths[] = {"8", "16", "float"};
            return CheckChoice(t, kDepths);
          },
          ""));
  render
      ->add_option_function<std::string>(
          "--frames", [&options](const std::string& f) { options.frames = f; },
          "render the frames of a list such as 1001-1100, 1001-1100x4 (every fourth) or 1,5,9-12, in the "
          "order written; IN and OUT hold a frame pattern (#### or %04d)")
      ->type_name("LIST")
      ->check(Checked([](const std::string& t) { return CheckFrameList(t); }, ""));
  // The callback dereferences InterpolationNamed's result without a test, relying on the check to
  // admit only names it knows. A new interpolation therefore has to be known there before it is
  // added to kNames.
  render
      ->add_option_function<std::string>(
          "--interpolation",
          [&options](const std::string& name) { options.effect.interpolation = *InterpolationNamed(name); },
          "a real-valued effect option given keys FRAME:VALUE[,FRAME:VALUE...] in place of its number "
          "(--focus-at "
          "FRAME:X,Y[,FRAME:X,Y...]) takes a value per frame of --frames, the first key's before it and the "
          "last's after it; between keys: linear (the default), or smooth, a cubic that eases in and out and "
          "never "
          "overshoots a key")
      ->type_name("linear|smooth")
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kNames[] = {"linear", "smooth"};
            return CheckChoice(t, kNames);
          },
          ""));
  render->add_flag(
      "--keep-spill", options.keepSpill,
      "with --no-repeat-edges, keep the spill in formats without a data window (a larger image)");
  render->add_flag("-f,--force", options.force,
                   "replace an output file that is read-only (its mode and owner are kept)");
  render->add_flag("-q,--quiet", options.quiet, "no progress display");
  render->add_flag("--gpu", options.gpu, "render on the GPU; fails when no usable GPU exists");
  render->add_flag("--allow-software-gpu", options.allowSoftwareGpu,
                   "let a software GPU device (a CPU emulation) render; for tests and the curious");
  render->add_flag("-v,--verbose", options.verbose, "report which backend rendered each frame");
  render
      ->add_option_function<std::string>(
          "--radius-out", [&options](const std::string& f) { options.radiusOut = f; },
          "with a map, write each frame's blur before rendering it: the share of --radius per pixel, 0 "
          "(black) in focus to 1 (white) the full blur (through a lens, of its far blur: above 1 in front "
          "of the focus); a frame pattern with --frames")
      ->type_name("FILE")
      ->check(fileName);
  AddFarmOptions(*render, options);
  // Read as soon as it is seen, before IN and OUT are asked for.
  render
      ->add_option_function<std::string>(
          "--list-options",
          [render, files](const std::string&) {
            // This runs during the parse, long after AddRenderCommand has returned: the captured
            // shared_ptr keeps the set of file names alive, and `app` owns `render`. By then every
            // option is registered, so the listing does not depend on the order above.
            std::fputs(OptionListingJson(*render, *files).c_str(), stdout);
            // Throwing leaves the parse before CLI11 can complain that IN and OUT are missing;
            // ParseMorix turns it into exit code 0.
            throw CLI::Success();
          },
          "print this command's options as JSON (which take a value, which name a file) and exit")
      ->type_name("json")
      ->trigger_on_parse()
      ->check(Checked(
          [](const std::string& t) {
            static constexpr std::string_view kFormats[] = {"json"};
            return CheckChoice(t, kFormats);
          },
          ""));
}

void AddKernelCommand(CLI::App& app, KernelOptions& options) {
  CLI::App* kernel = app.add_subcommand("kernel", "print the kernel record of the effect options");
  // AddEffectOptions needs a set to fill, but this command has no --list-options, so the names are
  // dropped on return. No callback refers to the set.
  std::set<std::string> files;
  AddEffectOptions(*kernel, options.effect, false, files);
  kernel->add_flag("--json", options.json, "print the record as JSON, with every tap");
  kernel
      ->add_option_function<std::string>(
          "--svg", [&options](const std::string& path) { options.svgPath = path; },
          "draw the tap pattern into FILE (SVG)")
      ->type_name("FILE");
  kernel->add_flag("-f,--force", options.force, "replace a read-only SVG file");
}

// Every name that `command` takes: its subcommands' and its options' ("--radius", "-q").
std::vector<std::string> NamesOf(const CLI::App& command) {
  std::vector<std::string> names;
  // The overload with a filter walks the subcommands that are declared; without one,
  // get_subcommands() gives those found on the command line.
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps names without their dashes. They are put back so the names compare with words as
    // typed; positionals such as IN have neither kind of name and add nothing.
    for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : option->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// The parser's message for words it could not place, with them in the order typed (its own message lists
// them backwards) and the nearest valid name for each misspelt option. `command` is the command that was
// reading them.
std::string UnexpectedWordsMessage(const CLI::App& command) {
  const std::vector<std::string> words = command.remaining();
  std::string message = words.size() > 1 ? "The following arguments were not expected:"
                                         : "The following argument was not expected:";
  for (const std::string& word : words) {
    message += ' ';
    message += word;
  }
  // Each misspelt option with its nearest names: "(did you mean --radius?)" for one, "(did you mean
  // --highlight-gain for --hilight-gain; --quality for --qualty?)" for several.
  const std::vector<std::string> names = NamesOf(command);
  std::vector<std::pair<std::string, std::vector<std::string>>> misspelt;
  for (const std::string& word : words) {
    // Only words that look like options get a suggestion; a stray file name or a lone "-" is
    // merely listed.
    if (word.size() < 2 || word.front() != '-') continue;
    // A value attached with "=" would spoil the comparison: "--qualty=high" is looked up as
    // "--qualty". Without "=" find() gives npos and substr() keeps the whole word.
    const std::string name = word.substr(0, word.find('='));
    std::vector<std::string> nearest = NearestNames(name, names);
    if (!nearest.empty()) misspelt.emplace_back(name, std::move(nearest));
  }
  // With a single misspelling the bad word is already in the message, so the hint need not repeat
  // it and keeps its own question mark.
  if (misspelt.size() == 1) return message + " (" + DidYouMean(misspelt.front().second) + ")";
  for (size_t i = 0; i < misspelt.size(); ++i) {
    std::string hint = DidYouMean(misspelt[i].second);
    hint.pop_back();  // the question mark ends the list
    // The opening words stay on the first hint only; later ones are cut down to the names and
    // joined with "; ".
    if (i > 0) hint.erase(0, std::string_view("did you mean ").size());
    message += (i == 0 ? " (" : "; ") + hint + " for " + misspelt[i].first;
  }
  if (!misspelt.empty()) message += "?)";
  return message;
}

// A command line whose first word is no command: which commands there are, and the nearest.
std::string NoCommandMessage(const CLI::App& app) {
  const std::vector<std::string> words = app.remaining();
  std::string message = "A subcommand is required: render or kernel";
  // With no words, or an option first, there is no mistyped command to quote, so the plain
  // sentence has to do.
  if (words.empty() || words.front().starts_with("-")) return message;
  message += ", got '" + words.front() + "'";
  std::vector<std::string> commands;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back(sub->get_name());
  }
  const std::string hint = DidYouMean(NearestNames(words.front(), commands));
  if (!hint.empty()) message += " (" + hint + ")";
  return message;
}

// The message of a parse failure as the user reads it.
std::string ParseErrorMessage(const CLI::ParseError& e, const CLI::App& app) {
  // The exception's type tells the cases apart. Leftover words may sit in the subcommand that was
  // reading them or in `app`, so the subcommands found on the line are asked first; that also
  // picks whose option names the suggestions come from.
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    for (const CLI::App* sub : app.get_subcommands()) {
      if (!sub->remaining().empty()) return UnexpectedWordsMessage(*sub);
    }
    return UnexpectedWordsMessage(app);
  }
  // CLI11 throws the same type for a missing subcommand and for a missing IN or OUT. If a
  // subcommand was found, it is the latter, and the library's own message names the argument.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && app.get_subcommands().empty()) {
    return NoCommandMessage(app);
  }
  return e.what();
}

// Returns `exitCode` unchanged so that a caller can report and leave in one statement.
int Fail(const std::string& message, int exitCode) {
  std::fprintf(stderr, "morix: %s\n", message.c_str());
  return exitCode;
}

// Whether the command line is a render that asks for the JSON report. Read from the words themselves: the
// parser stops at the first fault, which may come before --report. As the parser reads them, a word that
// starts with "--" is an option, never another option's value, and "--" ends the options.
bool AsksForJsonReport(int argc, char** argv) {
  // Starts after the program's name and looks for the command; `kernel` met first settles the
  // answer, as it has no --report.
  int word = 1;
  while (word < argc && std::string_view(argv[word]) != "render") {
    if (std::string_view(argv[word]) == "kernel") return false;
    ++word;
  }
  // Steps past "render" itself. If the search ran off the end, `word` is now argc + 1 and the loop
  // does not start, so the answer is false.
  for (++word; word < argc; ++word) {
    const std::string_view text = argv[word];
    if (text == "--") return false;
    if (text == "--report=json") return true;
    // The two-word form counts only with "json" right behind it; "--report xml" or a --report at
    // the very end does not ask for a JSON report. The bound on `word` is tested before argv is
    // read.
    if (text == "--report" && word + 1 < argc && std::string_view(argv[word + 1]) == "json") return true;
  }
  return false;
}

// The report's summary line of a render that never started: no frame planned, the parser's message.
void ReportUsageError(const std::string& message, std::chrono::steady_clock::time_point start) {
  ReportSummary summary;
  summary.exitCode = kExitUsageError;
  summary.error = message;
  summary.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stdout, "%s\n", SummaryReportLine(summary).c_str());
  // Flushed here so that the summary is out before the error line that ParseMorix prints next on
  // standard error.
  std::fflush(stdout);
}

}  // namespace

std::optional<int> ParseMorix(int argc, char** argv, CommandLine& out) {
  // Taken before anything else, so the summary line of a failed parse counts the set-up of the
  // options too.
  const auto start = std::chrono::steady_clock::now();
  CLI::App app("morix: the bokeh (lens blur) effect for stills and image sequences", "morix");
  app.set_version_flag("--version", "morix " MORIX_VERSION);
  app.require_subcommand(1);
  // Both calls register callbacks that hold references into `out`. A parse that fails halfway may
  // already have written some options there, so `out` is meaningful only when nullopt is returned.
  AddRenderCommand(app, out.render);
  AddKernelCommand(app, out.kernel);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // For help and version, exit() prints the text and gives the code to return. These types and
    // Success all derive from ParseError, so their handlers must stay above the one for
    // ParseError, or asking for help would be reported as a bad command line.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::Success&) {
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    const std::string message = ParseErrorMessage(e, app);
    // Every way out of a render ends its report with the summary line, a bad option included.
    if (AsksForJsonReport(argc, argv)) ReportUsageError(message, start);
    return Fail(message, kExitUsageError);
  }
  // Exactly one of two subcommands is required, so a successful parse without `render` has to be
  // `kernel`.
  out.command = app.got_subcommand("render") ? CommandLine::Command::Render : CommandLine::Command::Kernel;
  return std::nullopt;
}

int RunMorix(int argc, char** argv) {
  CommandLine line;
  // An exit code, 0 included, means the program is done; the test is on the optional holding a
  // value, not on the value.
  if (const std::optional<int> exitCode = ParseMorix(argc, argv, line)) return *exitCode;
  try {
    if (line.command == CommandLine::Command::Render) return RunRender(line.render);
    return RunKernel(line.kernel, stdout);
  } catch (const CliError& e) {
    // A CliError brings its own exit code, while the handlers below fall back to the one for file
    // problems. bad_alloc derives from std::exception, so it has to be caught before it to get its
    // plain wording.
    return Fail(e.what(), e.ExitCode());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", kExitFileError);
  } catch (const std::exception& e) {
    return Fail(e.what(), kExitFileError);
  }
}

}  // namespace morix

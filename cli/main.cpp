// The brelix command: runs a report of a form file.
//
//   brelix run FORM [--report NAME] [-o FILE] [--locale TAG] [--set NAME=VALUE]...
//                   [--param NAME=VALUE]... [--max-rows N] [--recalc] [--no-progress]
//   brelix help [COMMAND]
//   brelix --version
//
// Exit status: 0 success, 1 the run failed or was broken off (its message on standard error),
// 2 bad usage.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/output_check.h"
#include "cli/output_format.h"
#include "cli/terminal_progress.h"
#include "data/sql_query.h"
#include "platform/component.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/form_reader.h"
#include "platform/locale.h"
#include "platform/signal_cleanup.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixProc.h"
#include "xlsx/workbook.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A usage error found after the command line was parsed: its text goes to standard error.
struct UsageError {
  std::string text;
};

struct RunOptions {
  std::string form;
  std::string report;
  std::string output;
  std::string locale;
  std::vector<std::string> sets;
  std::vector<std::string> params;
  std::optional<int> max_rows;
  bool recalc = false;
  bool no_progress = false;
};

std::string NamesOf(const std::vector<brelix::TBrelix*>& reports) {
  std::string names;
  for (const brelix::TBrelix* r : reports) names += (names.empty() ? "" : ", ") + r->Name();
  return names.empty() ? "none" : names;
}

// The report named by --report, or the first report that is no other report's sub-report.
brelix::TBrelix& ChooseReport(brelix::platform::Component& root, const RunOptions& options) {
  const std::vector<brelix::TBrelix*> reports = brelix::cli::ComponentsOf<brelix::TBrelix>(root);
  if (!options.report.empty()) {
    for (brelix::TBrelix* r : reports)
      if (brelix::platform::SameText(r->Name(), options.report)) return *r;
    throw UsageError{"the form " + options.form + " has no report named " + options.report +
                     " (its reports: " + NamesOf(reports) + ")"};
  }
  for (brelix::TBrelix* r : reports)
    if (r->MasterList().empty()) return *r;
  if (reports.empty()) throw UsageError{"the form " + options.form + " holds no report"};
  throw UsageError{"every report of the form " + options.form +
                   " is another one's sub-report; choose one with --report (its reports: " + NamesOf(reports) +
                   ")"};
}

// NAME=VALUE split at the first "=", the name trimmed; a missing or blank name is a usage error.
std::pair<std::string, std::string> NameAndValue(const std::string& option, const std::string& text,
                                                 const std::string& what) {
  const std::size_t equals = text.find('=');
  std::string name = equals == std::string::npos ? std::string() : std::string(brelix::platform::Trim(text.substr(0, equals)));
  if (name.empty())
    throw UsageError{option + " " + text + ": expected NAME=VALUE with " + what + " before the ="};
  return {name, text.substr(equals + 1)};
}

// Adds the --set fields to the report's dictionary, replacing the values of fields it has.
void ApplySets(brelix::TBrelix& report, const std::vector<std::string>& sets) {
  for (const std::string& set : sets) {
    const auto [name, value] = NameAndValue("--set", set, "a field name");
    brelix::TBrelixField* field = report.Dictionary().FindField(name);
    if (field == nullptr) {
      field = &report.Dictionary().Add();
      field->SetFieldName(name);
    }
    field->SetValueAsString(value);
  }
}

// A --param value as the query gets it: a whole number written as such (no leading zeros, no
// sign but "-") is an integer, so that it compares with numbers in any database; anything else,
// codes such as 00123 too, is text.
brelix::platform::Variant ParamValue(const std::string& text) {
  const std::string digits = text.starts_with('-') ? text.substr(1) : text;
  const bool whole = !digits.empty() && digits.size() <= 18 &&
                     digits.find_first_not_of("0123456789") == std::string::npos &&
                     (digits == "0" || digits[0] != '0');
  if (whole) return brelix::platform::Variant(static_cast<std::int64_t>(std::stoll(text)));
  return brelix::platform::Variant(text);
}

// Binds each --param to every query of the form that has that parameter and no master to give it.
void ApplyParams(brelix::platform::Component& root, const std::vector<std::string>& params) {
  if (params.empty()) return;
  std::vector<brelix::data::TSqlQuery*> free;
  std::vector<std::string> known;
  for (brelix::data::TSqlQuery* query : brelix::cli::ComponentsOf<brelix::data::TSqlQuery>(root)) {
    if (query->DataSource() != nullptr) continue;
    free.push_back(query);
    for (const std::string& name : query->ParamNames()) {
      bool listed = false;
      for (const std::string& k : known) listed = listed || brelix::platform::SameText(k, name);
      if (!listed) known.push_back(name);
    }
  }
  for (const std::string& param : params) {
    auto [name, value] = NameAndValue("--param", param, "a parameter name");
    if (name.starts_with(':')) name.erase(0, 1);
    bool bound = false;
    for (brelix::data::TSqlQuery* query : free) {
      for (const std::string& n : query->ParamNames()) {
        if (!brelix::platform::SameText(n, name)) continue;
        query->SetParam(n, ParamValue(value));
        bound = true;
      }
    }
    if (bound) continue;
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? ":" : ", :") + k;
    throw UsageError{"--param " + param + ": no query of the form " + root.Name() + " has a parameter :" + name +
                     (list.empty() ? " (its queries have no parameters that --param sets)"
                                   : " (its parameters: " + list + ")")};
  }
}

// Refuses an output file that is one of the run's input files, which saving would overwrite.
void CheckOutput(const RunOptions& options, const fs::path& output, const fs::path& form,
                 const brelix::platform::Component& root, const brelix::TBrelix& report) {
  const std::vector<brelix::cli::InputFile> inputs = brelix::cli::InputFilesOf(form, root, report);
  if (const brelix::cli::InputFile* input = brelix::cli::OverwrittenInput(inputs, output))
    throw UsageError{"-o " + options.output + " is " + input->role + "; choose another output file"};
  std::error_code error;
  if (fs::is_directory(output, error)) throw UsageError{"-o " + options.output + " is a folder; name a file"};
}

// Refuses a folder where the form names a file: a database, template or CSV file.
void CheckInputsAreNoFolders(const fs::path& form, const brelix::platform::Component& root,
                             const brelix::TBrelix& report) {
  for (const brelix::cli::InputFile& input : brelix::cli::InputFilesOf(form, root, report)) {
    std::error_code error;
    if (fs::is_directory(input.path, error))
      throw UsageError{input.role + ", " + input.path.string() + ", is a folder, not a file"};
  }
}

// The kind of file -o names, and the converter it needs: refused before the run when the command
// cannot write it or the converter is not installed.
brelix::cli::OutputFormat CheckOutputFormat(const std::string& output, std::optional<fs::path>& converter) {
  const std::optional<brelix::cli::OutputFormat> format = brelix::cli::OutputFormatOf(output);
  if (!format) {
    const std::string extension = fs::path(output).extension().string();
    throw UsageError{"-o " + output + ": " +
                     (extension.empty() ? std::string("the file name has no extension to tell the format")
                                        : "brelix cannot write " + extension + " files") +
                     "; it writes " + brelix::cli::WritableExtensions()};
  }
  if (format->Converted()) {
    converter = brelix::cli::FindConverter();
    if (!converter)
      throw UsageError{"-o " + output + ": writing " + format->name +
                       " needs LibreOffice (the program soffice), which is not installed; install the package " +
                       brelix::cli::kConverterPackage + " (apt-get install " + brelix::cli::kConverterPackage + ")"};
  }
  return *format;
}

// Whether the report's template holds macros, so that its report is a macro-enabled workbook.
// A template that cannot be found holds none here; the run names it.
bool TemplateHoldsMacros(brelix::TBrelix& report) {
  if (report.StoreInDFM()) {
    const std::string copy = report.SaveStoredTemplateToTmpFile();
    const bool macros = brelix::cli::WorkbookHoldsMacros(copy);
    std::error_code ignored;
    fs::remove(copy, ignored);
    return macros;
  }
  const std::string name(brelix::platform::Trim(report.Template()));
  return !name.empty() && brelix::cli::WorkbookHoldsMacros(brelix::platform::ResolveProgramPath(name));
}

// A workbook -o must carry the extension of the kind of workbook the template gives.
void CheckWorkbookExtension(const std::string& output, const brelix::cli::OutputFormat& format,
                            const brelix::TBrelix& report, bool macros) {
  if (format.Converted() || format.Macros() == macros) return;
  if (macros)
    throw UsageError{"-o " + output + ": the template of report " + report.Name() +
                     " holds macros, so its report is a macro-enabled workbook; name it .xlsm"};
  throw UsageError{"-o " + output + ": the template of report " + report.Name() +
                   " holds no macros; name the report .xlsx (.xlsm is for templates with macros)"};
}

// Applies fn to the report and the sub-reports built with it.
template <class F>
void ForChain(brelix::TBrelix& report, F fn) {
  std::set<brelix::TBrelix*> seen;
  for (brelix::TBrelix* r = &report; r != nullptr && seen.insert(r).second; r = r->SubReport()) fn(*r);
}

// Clears brxoShowProgress on the report and on the sub-reports built with it.
void HideProgress(brelix::TBrelix& report) {
  ForChain(report, [](brelix::TBrelix& r) {
    brelix::TBrelixOptions o = r.Options();
    o.Exclude(brelix::brxoShowProgress);
    r.SetOptions(o);
  });
}

// The 1-based position of the report's sheet in the finished workbook (its template sheet's).
int ReportSheetPosition(const fs::path& workbook, const brelix::TBrelix& report) {
  if (report.TemplSheet().empty()) return 1;
  auto book = brelix::xlsx::Workbook::Open(workbook);
  const brelix::xlsx::Worksheet* sheet = book->FindSheet(report.TemplSheet());
  return sheet != nullptr ? book->IndexOf(*sheet) + 1 : 1;
}

// Moves a file the run made in the temporary folder beside target under a free name
// (stem + suffix + extension); returns where it went.
fs::path KeepBeside(const fs::path& file, const fs::path& target, const std::string& suffix) {
  const fs::path kept = brelix::cli::CreateFreeFile(target.parent_path(), target.stem().string() + suffix,
                                                    file.extension().string());
  fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
  return kept;
}

// What the run saves and where the user gets it.
struct Destination {
  brelix::cli::OutputFormat format;      // what the user asked for
  std::optional<fs::path> output;        // -o, absolute
  std::optional<fs::path> converter;     // for a converted format
  std::string workbook_extension;        // ".xlsx" or ".xlsm"
  fs::path save;                         // the workbook the run saves
  bool chosen_name = false;              // save is a free name the command chose (no -o)
  bool recalc = false;                   // LibreOffice calculates the saved workbook once
  std::optional<brelix::cli::PrivateFolder> folder;  // holds the workbook a conversion reads
};

// Picks the file the run saves: the -o workbook itself, a workbook in a folder of its own that is
// then converted, or without -o a new file in the current folder named after form and report.
void ChooseSave(Destination& d, const fs::path& form, const brelix::TBrelix& report) {
  if (d.output && !d.format.Converted()) {
    d.save = *d.output;
  } else if (d.output) {
    d.folder.emplace("brelix-run");
    d.save = d.folder->Path() / (d.output->stem().string() + d.workbook_extension);
  } else {
    d.save = brelix::cli::CreateFreeFile(fs::current_path(), form.stem().string() + "-" + report.Name(),
                                         d.workbook_extension);
    d.chosen_name = true;
  }
}

// After a run that ended normally: converts when asked, and says where the report is.
int Deliver(const Destination& d, const brelix::TBrelix& report) {
  if (d.recalc) {
    try {
      brelix::cli::RecalculateWorkbook(*d.converter, d.save);
    } catch (const brelix::cli::ConversionError& e) {
      const fs::path kept = d.folder ? KeepBeside(d.save, *d.output, "") : d.save;
      std::cerr << "brelix: --recalc: " << e.text << "\nthe report, without LibreOffice's results, is in "
                << kept.string() << "\n";
      return kExitFailed;
    }
  }
  if (!d.output) {
    std::cout << d.save.string() << "\n";
    return EXIT_SUCCESS;
  }
  if (!d.format.Converted()) return EXIT_SUCCESS;
  try {
    brelix::cli::ConvertWorkbook(*d.converter, d.save, d.format, ReportSheetPosition(d.save, report), *d.output);
  } catch (const brelix::cli::ConversionError& e) {
    std::cerr << "brelix: " << e.text << "\n";
    std::cerr << "the report workbook is kept in " << KeepBeside(d.save, *d.output, "").string() << "\n";
    return kExitFailed;
  }
  return EXIT_SUCCESS;
}

int Run(const RunOptions& options) {
  // Ctrl-C without the progress line, or a kill, ends the command at once: the working copy
  // and the half-written output go with it.
  brelix::platform::RemoveGuardedFilesOnSignals();
  try {
    brelix::platform::SetCurrentLocale(
        options.locale.empty() ? brelix::platform::LocaleFromEnvironment().tag : options.locale);
  } catch (const brelix::platform::Exception& e) {
    std::cerr << "brelix: --locale: " << e.what() << "\n";
    return kExitUsage;
  }

  // Relative names in the form (database, template) are resolved against the form's folder.
  fs::path form = fs::absolute(options.form).lexically_normal();
  Destination d;
  std::unique_ptr<brelix::platform::Component> root;
  brelix::TBrelix* report = nullptr;
  try {
    if (!options.output.empty()) d.output = fs::absolute(options.output).lexically_normal();
    brelix::platform::SetProgramFolder(form.parent_path());
    root = brelix::platform::LoadForm(form);
    report = &ChooseReport(*root, options);
    ApplySets(*report, options.sets);
    ApplyParams(*root, options.params);
    CheckInputsAreNoFolders(form, *root, *report);
    if (options.max_rows) ForChain(*report, [&](brelix::TBrelix& r) { r.SetMaxRows(*options.max_rows); });
    if (d.output) {
      CheckOutput(options, *d.output, form, *root, *report);
      d.format = CheckOutputFormat(options.output, d.converter);
    }
    if (options.recalc) {
      d.recalc = true;
      if (!d.converter) d.converter = brelix::cli::FindConverter();
      if (!d.converter)
        throw UsageError{std::string("--recalc needs LibreOffice (the program soffice), which is not installed; "
                                     "install the package ") +
                         brelix::cli::kConverterPackage + " (apt-get install " + brelix::cli::kConverterPackage + ")"};
    }
    const bool macros = TemplateHoldsMacros(*report);
    if (d.output) CheckWorkbookExtension(options.output, d.format, *report, macros);
    d.workbook_extension = macros ? ".xlsm" : ".xlsx";
    ChooseSave(d, form, *report);
  } catch (const UsageError& e) {
    std::cerr << "brelix: " << e.text << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return kExitFailed;
  }

  // The file named for the report goes if the run fails or a signal ends it; a finished run keeps it.
  std::optional<brelix::platform::RemovedOnSignal> chosen_guard;
  if (d.chosen_name) chosen_guard.emplace(d.save.string());
  auto drop_chosen = [&] {
    if (!d.chosen_name) return;
    std::error_code ignored;
    fs::remove(d.save, ignored);
  };

  bool progress = !options.no_progress && isatty(STDERR_FILENO);
  if (options.no_progress) HideProgress(*report);
  std::optional<brelix::cli::TerminalProgressInstaller> terminal;
  if (progress) terminal.emplace();

  try {
    report->Show(d.save.string());
  } catch (const std::exception& e) {
    terminal.reset();
    drop_chosen();
    std::cerr << e.what() << "\n";
    if (report->Options().Contains(brelix::brxoVisibleWhenError) && !report->ReportFile().empty() &&
        fs::exists(report->ReportFile()))
      std::cerr << "partial report kept in " << report->ReportFile() << "\n";
    return kExitFailed;
  }
  if (terminal && terminal->Stopped()) {
    // The run ends normally after a break: the report holds the rows written before it, in a
    // file of its own beside the one asked for.
    terminal.reset();
    drop_chosen();
    fs::path partial = report->ReportFile();
    if (d.folder) partial = KeepBeside(partial, *d.output, ".partial");
    std::cerr << "brelix: the run was broken off; the partial report is in " << partial.string() << "\n";
    return kExitFailed;
  }
  terminal.reset();
  return Deliver(d, *report);
}

// Names an argument the command does not know as what it is: an unknown command, option or argument.
void ReportExtras(const CLI::App& app, const CLI::App* run) {
  const bool in_run = run->parsed();
  const std::vector<std::string> extras = in_run ? run->remaining() : app.remaining();
  const std::string where = in_run ? "brelix run" : "brelix";
  for (const std::string& extra : extras) {
    if (extra.starts_with('-'))
      std::cerr << where << ": unknown option " << extra << "\n";
    else if (!in_run)
      std::cerr << "brelix: unknown command " << extra << " (commands: run, help)\n";
    else
      std::cerr << "brelix run: unexpected argument " << extra << " (one FORM is run at a time)\n";
  }
  std::cerr << "Run 'brelix help" << (in_run ? " run" : "") << "' for the usage.\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"brelix turns spreadsheet templates and database data into formatted spreadsheet reports.", "brelix"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("brelix ") + BRELIX_VERSION, "print the version and exit");
  app.footer(
      "Exit status: 0 success; 1 the report run failed or was broken off (its message on standard error); "
      "2 bad usage.\n"
      "Run 'brelix help run' for the options of a run.\n");

  RunOptions options;
  CLI::App* run = app.add_subcommand(
      "run",
      "Runs a report of a form file. The form's datasets and reports are read from FORM; relative "
      "file names in it (database, template) are resolved against FORM's folder.");
  run->add_option("FORM", options.form, "the form file holding the report, its datasets and databases")
      ->required()
      ->check(CLI::ExistingFile);
  run->add_option("--report", options.report,
                  "the report component to run (default: the first report that is no other report's sub-report)")
      ->type_name("NAME");
  run->add_option("-o,--output", options.output,
                  "save the finished report to FILE (relative to the current folder), in the format its extension "
                  "names: .xlsx, or .xlsm for a template with macros, written directly; .pdf, .ods and .csv (the "
                  "report sheet) converted from the workbook by LibreOffice. FILE must not be one of the run's input "
                  "files (the form, a template, a database or CSV file of the form). Without -o the report is "
                  "saved in the current folder as FORM-REPORT.xlsx (FORM-REPORT-2.xlsx ... when that exists), "
                  "whose full name is printed on standard output")
      ->type_name("FILE");
  run->add_option("--locale", options.locale,
                  "the user's language for numbers, dates and formula names, e.g. de-DE (default: from LC_ALL or "
                  "LANG, else en-US)")
      ->type_name("TAG");
  run->add_option("--set", options.sets, "add a dictionary field or replace its value; may be repeated")
      ->type_name("NAME=VALUE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  run->add_option("--param", options.params,
                  "give the SQL parameter :NAME of the form's queries that have no master this value (a whole "
                  "number is bound as a number, anything else as text); may be repeated")
      ->type_name("NAME=VALUE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  run->add_option("--max-rows", options.max_rows,
                  "the report sheet's row limit for the report and its sub-reports, up to 1048576 (default: the "
                  "report's MaxRows, 65535 unless the form sets it)")
      ->type_name("N")
      ->check(CLI::Range(1, brelix::BrelixSheetMaxRow));
  run->add_flag("--recalc", options.recalc,
                "have LibreOffice calculate the finished report once, so that every formula, the template's "
                "own too, carries its result for readers that do not calculate (totals carry theirs anyway)");
  run->add_flag("--no-progress", options.no_progress,
                "draw no progress line. Otherwise, when standard error is a terminal, it shows the report's "
                "title, status, rows, time and speed, and Ctrl-C asks whether to break the run off; without the "
                "line Ctrl-C ends the command at once");
  run->footer(
      "Exit status: 0 success; 1 the run failed or was broken off: its message on standard error, and the name "
      "of the partial report kept (a failure keeps one with brxoVisibleWhenError); 2 bad usage (unknown option, "
      "missing FORM, bad --set or --param, unknown report or locale, an -o that names an input file or a format "
      "brelix cannot write, a converter that is not installed).\n");

  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Shows the usage of brelix, or of COMMAND.");
  help->add_option("COMMAND", topic, "the command to explain (run)");

  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "run" && std::string(argv[1]) != "help") {
    std::cerr << "brelix: unknown command " << argv[1] << " (commands: run, help)\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    ReportExtras(app, run);
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? EXIT_SUCCESS : kExitUsage;
  }
  if (help->parsed()) {
    if (topic.empty()) {
      // App::help would explain the subcommand parsed, help itself.
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    } else if (topic == "run") {
      std::cout << run->help(app.get_name());
    } else {
      std::cerr << "brelix: unknown command " << topic << " (commands: run, help)\n";
      return kExitUsage;
    }
    return EXIT_SUCCESS;
  }
  return Run(options);
}

// report_from_form FORM OUTPUT [NAME=VALUE]... [:PARAM=VALUE]...: runs the report of a form file.
//
// Loads the form, sets dictionary fields (NAME=VALUE) of its report and parameters (:PARAM=VALUE)
// of its queries, and runs the report into OUTPUT (.xlsx), showing the progress on standard
// error. The report is the form's first one that is no other report's sub-report. Relative file
// names in the form (database, template) are taken from the form's folder.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/sql_query.h"
#include "platform/component.h"
#include "platform/files.h"
#include "platform/form_reader.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixSpl.h"
#include "stderr_progress.h"

namespace fs = std::filesystem;

namespace {

// Every component of type T in owner's tree, depth first.
template <class T>
void CollectComponents(const brelix::platform::Component& owner, std::vector<T*>& found) {
  for (std::size_t i = 0; i < owner.ComponentCount(); ++i) {
    brelix::platform::Component& component = owner.Components(i);
    if (auto* t = dynamic_cast<T*>(&component)) found.push_back(t);
    CollectComponents(component, found);
  }
}

brelix::TBrelix& MainReport(const brelix::platform::Component& root) {
  std::vector<brelix::TBrelix*> reports;
  CollectComponents(root, reports);
  for (brelix::TBrelix* report : reports)
    if (report->MasterList().empty()) return *report;
  throw std::runtime_error("the form " + root.Name() + " has no report");
}

std::pair<std::string, std::string> SplitAssignment(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) throw std::runtime_error(text + ": expected NAME=VALUE");
  return {text.substr(0, equals), text.substr(equals + 1)};
}

// A dictionary field, added when the report has none of that name.
void SetField(brelix::TBrelix& report, const std::string& name, const std::string& value) {
  brelix::TBrelixField* field = report.Dictionary().FindField(name);
  if (field == nullptr) {
    field = &report.Dictionary().Add();
    field->SetFieldName(name);
  }
  field->SetValueAsString(value);
}

// The parameter in every query that has it and no master query to give it; the value is text.
void SetParam(const brelix::platform::Component& root, const std::string& name, const std::string& value) {
  std::vector<brelix::data::TSqlQuery*> queries;
  CollectComponents(root, queries);
  bool bound = false;
  for (brelix::data::TSqlQuery* query : queries) {
    if (query->DataSource() != nullptr) continue;
    for (const std::string& known : query->ParamNames()) {
      if (known != name) continue;
      query->SetParam(name, brelix::platform::Variant(value));
      bound = true;
    }
  }
  if (!bound) throw std::runtime_error("no query of the form has the parameter :" + name);
}

void Run(const fs::path& form, const fs::path& output, int count, char** assignments) {
  brelix::platform::SetProgramFolder(form.parent_path());
  std::unique_ptr<brelix::platform::Component> root = brelix::platform::LoadForm(form);
  brelix::TBrelix& report = MainReport(*root);
  for (int i = 0; i < count; ++i) {
    const std::string text = assignments[i];
    if (text.starts_with(':')) {
      const auto [name, value] = SplitAssignment(text.substr(1));
      SetParam(*root, name, value);
    } else {
      const auto [name, value] = SplitAssignment(text);
      SetField(report, name, value);
    }
  }
  brelix::SetBrelixSplDisplayFactory([] { return std::make_unique<StderrProgress>(); });
  report.Show(output.string());
  std::cout << report.ReportFile() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: report_from_form FORM OUTPUT [NAME=VALUE]... [:PARAM=VALUE]...\n";
    return 2;
  }
  try {
    Run(fs::absolute(argv[1]), fs::absolute(argv[2]), argc - 3, argv + 3);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return EXIT_SUCCESS;
}

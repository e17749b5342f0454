// report_from_code FOLDER: a report built from code, without a form file.
//
// Makes a SQLite database of orders (FOLDER/orders.db) and a template workbook
// (FOLDER/orders-template.xlsx), sets up a report component on them with its bands, a dictionary
// field and an OnGetFieldValue handler, and runs it into FOLDER/orders-report.xlsx, showing the
// progress on standard error. Prints the report's full name.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "data/sql_query.h"
#include "data/sqlite_database.h"
#include "platform/component.h"
#include "platform/errors.h"
#include "platform/variant.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixAutomation.h"
#include "runtime/BrelixSpl.h"
#include "stderr_progress.h"

namespace fs = std::filesystem;
using brelix::platform::Variant;

namespace {

// A database with one table of orders. TSqliteDatabase opens existing files only (a mistyped
// name must not become a new empty database), so the file is created empty first.
void MakeDatabase(brelix::data::TSqliteDatabase& db, const fs::path& file) {
  fs::remove(file);
  std::ofstream{file};
  db.SetFileName(file.string());
  db.ExecuteScript(
      "create table orders (order_no integer primary key, customer text, quantity integer, price real);"
      "insert into orders values (1001, 'Miller & Sons', 12, 9.5);"
      "insert into orders values (1002, 'Baker Ltd', 3, 120.0);"
      "insert into orders values (1003, 'Carter GmbH', 40, 2.25);");
}

// The template: a title band (rows 1-2), the master data band (row 3) with one field of the
// query per column and the user field Discount, and a summary band (row 4) with totals.
void MakeTemplate(const fs::path& file) {
  std::unique_ptr<brelix::automation::Application> app = brelix::automation::CreateApplication();
  brelix::automation::Workbook& book = app->AddEmpty();
  brelix::automation::Worksheet& sheet = book.Worksheets(1);
  sheet.SetName("Orders");
  sheet.GetRange("A1:E4").SetFormulaLocalArray({
      {Variant("#Title")},
      {Variant("Order"), Variant("Customer"), Variant("Quantity"), Variant("Price"), Variant("Discount")},
      {Variant("#OrderNo"), Variant("#Customer"), Variant("#Quantity"), Variant("#Price"), Variant("#Discount")},
      {Variant("Total"), Variant("#COUNT(OrderNo)"), Variant("#SUM(Quantity)"), Variant(), Variant("#SUM(Discount)")},
  });
  sheet.GetRange("A1:E2").SetFont({.bold = true});
  sheet.GetRange("A4:E4").SetFont({.bold = true});
  book.SaveAs(file.string());
  book.Close(false);
}

void Run(const fs::path& folder) {
  fs::create_directories(folder);

  // The components live in a data module, as a form's would: fields such as Orders.Quantity
  // are looked up by name among its components.
  brelix::platform::DataModule module;
  module.SetName("Embedded");
  auto& db = module.Create<brelix::data::TSqliteDatabase>("Db");
  MakeDatabase(db, folder / "orders.db");
  auto& orders = module.Create<brelix::data::TSqlQuery>("Orders");
  orders.SetDatabase(&db);
  orders.SQL().SetText(
      "select order_no as OrderNo, customer as Customer, quantity as Quantity, price as Price"
      "  from orders where quantity >= :MinQuantity order by order_no");
  orders.SetParam("MinQuantity", Variant(std::int64_t{5}));

  const fs::path templ = folder / "orders-template.xlsx";
  MakeTemplate(templ);

  auto& report = module.Create<brelix::TBrelix>("Report");
  report.SetDataSet(&orders);
  report.SetTemplate(templ.string());
  report.SetTemplSheet("Orders");
  report.SetTitle("Orders");
  report.Bands().AddBand(brelix::brxbtTitle).SetRange("A1:E2");
  report.Bands().AddBand(brelix::brxbtMasterData).SetRange("A3:E3");
  report.Bands().AddBand(brelix::brxbtSummary).SetRange("A4:E4");

  brelix::TBrelixField& title = report.Dictionary().Add();
  title.SetFieldName("Title");
  title.SetValueAsString("Orders of the week");

  // Fields that are neither the dataset's nor the dictionary's are asked for here: a discount of
  // 5% on orders of 10 items or more.
  report.OnGetFieldValue.Set([&orders](brelix::platform::Persistent&, const std::string& field, Variant& value) {
    if (field != "Discount") return;
    const double quantity = orders.FieldByName("Quantity").AsFloat();
    const double price = orders.FieldByName("Price").AsFloat();
    value = Variant(quantity >= 10 ? quantity * price * 0.05 : 0.0);
  });

  const auto previous = brelix::SetBrelixSplDisplayFactory([] { return std::make_unique<StderrProgress>(); });
  const fs::path output = folder / "orders-report.xlsx";
  report.Show(output.string());
  brelix::SetBrelixSplDisplayFactory(previous);
  std::cout << report.ReportFile() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_from_code FOLDER\n";
    return 2;
  }
  try {
    Run(fs::absolute(argv[1]));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return EXIT_SUCCESS;
}

// CSV reading: a file that opens gives records of as many values as the header has columns, each
// value null or of its column's type (declared or inferred from the cells), and reading it again
// gives the same records. Reading refuses a file with EDatabaseError only.
//
// Input: one byte of options (bits 0-1 the delimiter , ; tab |, bit 2 the decimal comma, bit 3:
// the first line declares ColumnTypes), then the file.

#include <optional>

#include "data/csv_dataset.h"
#include "fuzz/fuzz_support.h"

namespace {

using brelix::platform::EDatabaseError;
using brelix::platform::FieldType;
using brelix::platform::Variant;

std::optional<Variant::Type> ValueType(FieldType type) {
  switch (type) {
    case FieldType::String: return Variant::Type::String;
    case FieldType::Integer: return Variant::Type::Integer;
    case FieldType::Float:
    case FieldType::Currency: return Variant::Type::Float;
    case FieldType::Boolean: return Variant::Type::Boolean;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return Variant::Type::DateTime;
    default: return std::nullopt;
  }
}

using Records = std::vector<std::vector<Variant>>;

Records ReadAll(brelix::data::TCsvDataSet& csv, const std::string& where) {
  Records records;
  csv.Open();
  for (csv.First(); !csv.Eof(); csv.Next()) {
    std::vector<Variant> record;
    for (std::size_t i = 0; i < csv.FieldCount(); ++i) {
      const auto& field = csv.Fields(i);
      const Variant& value = field.Value();
      const auto expected = ValueType(field.DataType());
      FUZZ_CHECK(expected.has_value(), "a column of type " + std::string(FieldTypeName(field.DataType())) + where);
      FUZZ_CHECK(value.IsNull() || value.type() == *expected,
                 "a value of another type than its column " + field.FieldName() + " (" +
                     FieldTypeName(field.DataType()) + "): " + value.ToString() + where);
      record.push_back(value);
    }
    records.push_back(std::move(record));
  }
  csv.Close();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brelix::fuzz::Shown;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::string_view content = brelix::fuzz::AsText(data + 1, size - 1);
  std::string column_types;
  if (options & 8) {
    const std::size_t end = content.find('\n');
    column_types = std::string(content.substr(0, end));
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
  }
  static const std::filesystem::path file = brelix::fuzz::WriteFile("fuzz.csv", "");
  brelix::fuzz::WriteFile("fuzz.csv", content);
  const std::string where = "\nin " + Shown(content) + "\ntypes " + Shown(column_types);

  brelix::data::TCsvDataSet csv;
  csv.SetName("Csv");
  csv.SetFileName(file.string());
  static const char kDelimiters[] = {',', ';', '\t', '|'};
  Records first;
  try {
    csv.SetDelimiter(kDelimiters[options & 3]);
    csv.SetDecimalSeparator(options & 4 ? ',' : '.');
    csv.SetColumnTypes(column_types);
    first = ReadAll(csv, where);
  } catch (const EDatabaseError&) {
    return 0;
  }
  Records second;
  try {
    second = ReadAll(csv, where);
  } catch (const EDatabaseError& e) {
    FUZZ_CHECK(false, std::string("a file read once fails the second time: ") + e.what() + where);
  }
  FUZZ_CHECK(first == second, "reading again gives other records" + where);
  return 0;
}

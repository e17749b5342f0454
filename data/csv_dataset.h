#pragma once
// A dataset over a CSV file: TCsvDataSet in form files.
//
// The file is UTF-8 (a leading byte order mark is skipped) and is read record by record as the
// dataset moves forward, never as a whole; Prior works through the dataset's window of recent
// records. Its first record names the columns: names are trimmed, must not be empty and must
// differ without regard to case.
//
// Records follow RFC 4180: cells are separated by Delimiter, records end at CRLF, LF or a lone
// CR. A cell that starts with a double quote is quoted: it ends at the next lone quote, "" in it
// stands for one quote, and delimiters and line breaks inside it are part of the text (every line
// break in a quoted cell becomes LF). Only the delimiter, a line break or the end of the file may
// follow the closing quote. A quote inside an unquoted cell is kept as it is. Empty lines are
// skipped; every other record needs exactly as many cells as the header.
//
// The file's own forms are read, never those of the user's language: the same file gives the
// same values and types whatever the locale.
//
// A column without a declared type takes the type its cells show, looked at in the whole file
// when the dataset opens (its records are not kept; the look is reused while the file stays the
// same). Blanks around a cell are ignored, and empty cells are null and decide nothing:
//   Integer   every cell an optional sign and digits without leading zeros ("0" itself, "-42"),
//             within 64 bits: a column of codes such as 00123 stays a String
//   Float     integers and decimals ("-12.5": digits, DecimalSeparator, digits; no thousands
//             separators, no exponent) that a double gives back digit for digit
//   Date      every cell an ISO date "YYYY-MM-DD"
//   DateTime  ISO dates, some or all with a time: "YYYY-MM-DDTHH:MM[:SS]" or with a blank
//   Boolean   every cell true or false, in any case
//   String    anything else: mixed kinds, numbers too long for 64 bits or a double (a 25-digit
//             code keeps every digit), a column whose cells are all empty
// A broken record ends the look; reading reports it when it gets there.
//
// ColumnTypes declares the types of some or all columns, overriding what the cells show:
//
//     ColumnTypes = 'id:Integer; amount:Float; day:Date; name:String'
//
// entries "column:Type" separated by ";", blanks around names allowed, column names as in the
// header (without regard to case) and types without regard to case, one of
//   String    the text as it is in the cell
//   Integer   optional sign and digits: "-42"
//   Float     optional sign, digits with DecimalSeparator ("." unless set to ",") as the decimal
//             point whatever the user's language, optional exponent: "1234.5", "-1.5e3"
//             (Currency is read the same way)
//   Boolean   true, false, 1 or 0 (without regard to case)
//   Date      "YYYY-MM-DD", optionally followed by a blank or "T" and a time as below
//   DateTime  the same as Date
//   Time      "HH:MM" or "HH:MM:SS", seconds optionally with a fraction (".250")
// Blanks around a typed value are ignored. An empty cell is null in every column, and so is a cell
// of blanks in a typed one.
//
// Errors raise EDatabaseError "<dataset>: <file>:<line>: <what>", the file as FileName names it:
// a cell that does not read as its column's type (naming the column and the text), a record with
// the wrong number of cells, invalid UTF-8, an unclosed quote, a bad header. A file that cannot be
// opened is named by its full path, and so is one that is no regular file: a FIFO or a device
// (/dev/zero) is refused before it is opened, as reading it would wait or never end.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset.h"

namespace brelix::data {

class TCsvDataSet : public platform::DataSet {
  BRELIX_PERSISTENT_CLASS
 public:
  TCsvDataSet();
  ~TCsvDataSet() override;

  //! The file; a relative name is resolved against the program's folder when the dataset opens.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& file_name);
  //! The cell separator, ',' by default: any ASCII character but a double quote, CR or LF.
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter);
  //! Declared column types (see above); checked when set, the column names when the dataset
  //! opens.
  const std::string& ColumnTypes() const { return column_types_; }
  void SetColumnTypes(const std::string& column_types);
  //! The decimal point of the file's numbers, '.' by default or ','.
  char DecimalSeparator() const { return decimal_separator_; }
  void SetDecimalSeparator(char separator);

  //! The file the dataset reads: FileName resolved against the program's folder.
  std::filesystem::path FullFileName() const;

  // Changing a property closes the dataset.

 protected:
  std::vector<Column> DoOpen() override;
  bool DoFetch(std::vector<platform::Variant>& row) override;
  void DoClose() override;

 private:
  struct Declared {
    std::string column;
    platform::FieldType type;
  };
  class Reader;
  //! Which version of a file the inferred types were taken from.
  struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
  };

  //! Closes the dataset and forgets the inferred types: a property is about to change.
  void Changing();
  //! Reads the declarations of text; a malformed one raises EDatabaseError.
  std::vector<Declared> ParseColumnTypes(const std::string& text) const;
  static FileStamp StampOf(std::FILE* file);
  //! A reader at the start of the file; stamp, when given, receives the file's stamp.
  std::unique_ptr<Reader> OpenReader(FileStamp* stamp) const;
  //! The columns the header of reader_ names, as Strings.
  std::vector<Column> ReadHeader();
  //! Gives the declared columns their types; which of the columns were declared.
  std::vector<bool> Declare(std::vector<Column>& columns, int line) const;
  //! The type the cells of each undeclared column show, in the whole file.
  std::vector<platform::FieldType> InferTypes(const std::vector<bool>& declared) const;
  platform::Variant CellValue(std::size_t column, const std::string& text, int line) const;
  [[noreturn]] void FailAt(int line, const std::string& text) const;

  std::string file_name_;
  char delimiter_ = ',';
  std::string column_types_;
  char decimal_separator_ = '.';
  std::vector<Declared> declared_;
  std::vector<platform::FieldType> inferred_;  //!< of every column, empty until inferred
  FileStamp inferred_stamp_;
  std::unique_ptr<Reader> reader_;
  std::vector<Column> columns_;  //!< of the open file
  std::vector<std::string> cells_;
  std::vector<int> cell_lines_;
  std::string error_;  //!< what stopped reading the open file, raised again on the next fetch
};

}  // namespace brelix::data

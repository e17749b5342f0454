#pragma once
// The kinds of file the command writes, chosen by the extension of the output file: workbooks
// natively (.xlsx, and .xlsm for templates holding macros), PDF, ODS and CSV through LibreOffice
// headless, which converts the finished workbook once per run.

#include <filesystem>
#include <optional>
#include <string>

namespace brelix::cli {

//! A kind of file the command writes.
struct OutputFormat {
  std::string extension;  //!< ".xlsx", ".pdf" ... (lower case)
  std::string name;       //!< "PDF", "CSV" ... for messages
  //! LibreOffice's --convert-to target; empty for the workbooks the engine writes itself.
  std::string filter;
  bool Converted() const { return !filter.empty(); }
  bool Macros() const { return extension == ".xlsm"; }
};

//! The format named by the file's extension (without regard to case); none for one the command
//! cannot write.
std::optional<OutputFormat> OutputFormatOf(const std::filesystem::path& file);
//! The extensions the command writes, for messages: ".xlsx, .xlsm, .pdf, .ods, .csv".
std::string WritableExtensions();

//! Whether the workbook file holds a macro project. A file that cannot be read as a package
//! holds none here; the run names what is wrong with it.
bool WorkbookHoldsMacros(const std::filesystem::path& file);

//! A new folder of the command's own in the temporary folder ("prefix-XXXXXX"), removed with
//! everything in it when the object goes. Throws platform::EOSError when none can be made.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

//! The LibreOffice program on the PATH ("soffice"), or none.
std::optional<std::filesystem::path> FindConverter();
//! What to install when no converter is found.
inline constexpr const char* kConverterPackage = "libreoffice-calc-nogui";

//! A conversion that LibreOffice did not finish; the text says what it reported.
struct ConversionError {
  std::string text;
};

//! Converts the workbook into target in the format, with LibreOffice started once under a
//! private profile in a folder of its own. report_sheet (1-based) is the sheet written to CSV.
//! The converted file is written beside target under a temporary name and renamed into place,
//! so target is either the whole new file or what it was. Throws ConversionError.
void ConvertWorkbook(const std::filesystem::path& converter, const std::filesystem::path& workbook,
                     const OutputFormat& format, int report_sheet, const std::filesystem::path& target);

//! Has LibreOffice calculate the workbook once and gives each formula of it without a result the
//! one LibreOffice calculated; the workbook is then saved again in place (atomically), keeping
//! everything else as it was. Throws ConversionError when LibreOffice calculates nothing.
void RecalculateWorkbook(const std::filesystem::path& converter, const std::filesystem::path& workbook);

//! A name for a new file in folder: stem + extension, else stem-2 + extension and so on, the
//! first that does not exist. The file is created empty (exclusively, so two commands never
//! get the same name) and its name returned.
std::filesystem::path CreateFreeFile(const std::filesystem::path& folder, const std::string& stem,
                                     const std::string& extension);

}  // namespace brelix::cli

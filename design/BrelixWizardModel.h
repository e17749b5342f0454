#pragma once
// The template wizard's model: what the open wizard knows of one report component while the
// user lays out a new template. Bands are added to and deleted from the report's Bands as the
// user works; per band the band structure keeps the dataset fields, aggregates, font and
// background colour that the template writer (BrelixTemplateWriter) puts into the workbook.
// A backup of the report is taken when the wizard opens, so that Cancel can give it back.
//
// One TBrelixWizard exists per open wizard: two wizards for two reports share nothing but the
// detail dataset text remembered per report (TempDetail).
//
// Qt-free: the wizard form (BrelixCreateTemplate) drives it with band and field indexes and the
// texts its controls hold.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.h"
#include "platform/design_host.h"
#include "runtime/BrelixBand.h"

namespace brelix {

class TBrelix;

//! A report edited in the wizard has at most this many bands.
inline constexpr int BrelixWizardMaxBands = 21;
//! Fields at positions 0 to 50 of a dataset's field list can be used in a band.
inline constexpr int BrelixWizardMaxFields = 51;

//! One text per field position; an empty text: the field is not used.
using TNotEmptyFieldArray = std::array<std::string, BrelixWizardMaxFields>;

//! The font style set of a band's font.
enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

struct TBandFont {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  int Size = 10;                     //!< points
  platform::ColorValue Color = 0;    //!< red in the low byte
  std::string Name = "MS Sans Serif";
  int Height = 10;                   //!< character cell height in pixels
  friend bool operator==(const TBandFont&, const TBandFont&) = default;
};

TFontStyles GetFontStyle(const TBandFont& font);
void SetFontStyle(TBandFont& font, TFontStyles styles);

//! What the wizard keeps for one band.
struct TBrelixBandContent {
  std::string BandName;   //!< the band's display name when the entry was last matched
  int BandID = -1;        //!< the band's ID in its collection: entries follow their bands by it
  TBandFont Font;
  platform::ColorValue Color = 0xFFFFFF;  //!< background, red in the low byte
  TNotEmptyFieldArray Fields;       //!< field expression per checked field
  TNotEmptyFieldArray Aggregates;   //!< aggregate expression per field (footers and summary)
  TNotEmptyFieldArray SavedFields;  //!< master fields set aside while a group header uses them
  friend bool operator==(const TBrelixBandContent&, const TBrelixBandContent&) = default;
};

using TBrelixBandArray = std::array<TBrelixBandContent, BrelixWizardMaxBands>;

//! The field of a field expression: "#Orders.Category" and "#Form2.Orders.Category" give
//! "Category".
std::string FieldPartOf(std::string_view expression);

//! The filled entries of an array, in slot order (untrimmed).
std::vector<std::string> TruncFields(const TNotEmptyFieldArray& fields);

// What each band type takes in the wizard.
//! Takes fields (the dataset controls are enabled): every band but the title.
bool Is4Flag(TBrelixBandType type);
//! Takes an aggregate function per field: detail footer, group footer and summary.
bool Is4Aggregate(TBrelixBandType type);
//! Its row shows its fields (not its aggregates): header, master and detail bands.
bool Is4View(TBrelixBandType type);
//! Its dataset is the report's DataSet (not the detail dataset).
bool Not4Detail(TBrelixBandType type);
//! Whether a field of a new band of the type is checked by default.
bool CheckOnDefault(TBrelixBandType type);

//! The band type a text names ("brxbtMasterData", "GroupHeader1" ...): the first of Title,
//! GroupHeader, Summary, MasterData, DetailHeader, DetailData, DetailFooter, GroupFooter found in
//! it; Title when none is.
TBrelixBandType TextToBandType(std::string_view text);

//! The aggregate text of a field for the function chosen in the combo box ("ffSum" ...): field
//! sign, "SUM(", the dataset text and "." (when not blank), the field name, ")"; "ffNone" gives
//! the plain field; an unknown function gives "".
std::string GetAggregateForReport(char field_sign, std::string_view function, std::string_view dataset_text,
                                  std::string_view field);
//! The combo value of an aggregate text: "ffSum" for a SUM ... "ffCnt" for a COUNT, "ffNone" for
//! a plain field, "" for an empty text.
std::string GetAggFuncText(std::string_view aggregate);
//! How the field list shows a field with an aggregate function: "Amount (SUM)"; the name alone
//! for none.
std::string ShowAsAgg(std::string_view field, std::string_view function);

//! One item of the field list: a field of the band's dataset and whether it is checked.
struct TWizardField {
  std::string Name;
  bool Checked = false;
};

class TBrelixWizard {
 public:
  //! Opens the wizard on report: takes the backup and builds the band structure.
  explicit TBrelixWizard(TBrelix& report);
  ~TBrelixWizard();
  TBrelixWizard(const TBrelixWizard&) = delete;
  TBrelixWizard& operator=(const TBrelixWizard&) = delete;

  TBrelix& EReport() const { return *report_; }
  const std::string& GlobalReportName() const { return global_report_name_; }
  const TBrelixBandArray& BandsStructure() const { return structure_; }
  TBrelixBandContent& Entry(int band);
  TBrelixBand& Band(int band) const;
  int BandCount() const;
  TBrelixBandType BandType(int band) const { return Band(band).BandType(); }
  //! The display names of the bands in collection order.
  std::vector<std::string> BandNames() const;

  // Adding and deleting bands
  //! Whether a band of the type the text names may be added: title, master, detail and summary
  //! bands once, group headers and footers any number of times.
  bool AllowAdd(std::string_view text) const;
  //! Adds a band of the type the word names ("Title", "GroupHeader" ...); its index, or -1 when
  //! such a band may not be added. A 22nd band is refused with EBrelixError.
  int NewBand(std::string_view word);
  void DeleteBand(int band);
  void ShiftStructure(int band);
  void AddToBandsStructure(int band);
  void DeleteFromBandsStructure(int band);
  //! Matches the entries to the bands again after bands moved (by band ID, so that a footer whose
  //! display name changed keeps its entry); a band without an entry gets a new one.
  void ReorganizationStructure();
  //! Every band becomes a placeholder row: A1:B1 for the first band, A2:B2 for the second ...
  void RearRange();

  // Datasets
  //! The datasets of the open modules: "Name", or "Module.Name" for another module's dataset.
  std::vector<std::string> GetAllDataSets() const;
  //! The dataset a dataset text names: "Module.Name" in that module, "Name" in the report's
  //! module, else in any open module; null when there is none.
  platform::DataSet* GetDataSet(std::string_view text) const;
  //! The fields (names and types) of the dataset the text names; none for a blank text or no
  //! dataset. A closed dataset is opened for it and closed again. Throws what the dataset throws
  //! when its fields cannot be read.
  std::vector<platform::DataSet::Column> DataSetFields(std::string_view text) const;
  //! A dataset chosen for a band: a detail band remembers the text (TempDetail); a group header
  //! or master band sets the report's DataSet (none for a blank text); a group footer or summary
  //! keeps it in its aggregates only.
  void ApplyDataSet(int band, const std::string& text);
  //! The dataset text shown for a band: TempDetail for a detail band; for a group footer or
  //! summary the dataset of its first aggregate; else the report's DataSet (qualified by its
  //! module when that is not the report's); empty without one.
  std::string DataSetText(int band) const;
  std::string TempDetail() const;

  // Fields and aggregates
  //! The expression of a field of the dataset text: field sign, dataset text, ".", field.
  std::string FieldExpression(std::string_view dataset_text, std::string_view field) const;
  //! A band whose fields are all blank gets the default fields of its type.
  void DefaultFieldsFill(int band, std::string_view dataset_text, const std::vector<std::string>& fields);
  //! Stores the checked state of every field item of the band.
  void EditBandsStructureFields(int band, std::string_view dataset_text, const std::vector<TWizardField>& fields);
  //! Stores the aggregate of field item k of an aggregate band (empty when unchecked).
  void EditBandsStructureAgg(int band, int k, const TWizardField& field, std::string_view function,
                             std::string_view dataset_text);
  //! The function shown for field item k of an aggregate band: the stored one when the field has
  //! an aggregate, else "ffCnt" for a text field and "ffSum" for every other type.
  std::string ProposedAggFunc(int band, int k, bool text_field) const;

  // Group fields
  void FindGroupField(int band);
  //! A group header's FieldName from its first checked field (the one naming its current
  //! FieldName when there is one), and its footer: the group footer of the same number.
  void SetGroupHeaderField(int band);
  //! The index of the last list entry naming the field, 0 when none does.
  int GetGroupHeaderIndex(const std::vector<std::string>& list, int band) const;
  //! The field is the group field of the band.
  bool IsGroupField(int band, std::string_view field) const;
  void CheckOutReserved();
  void CheckGroupField();
  //! A group header whose fields are all unchecked groups on no field.
  void UncheckGroupField(int band);
  bool Reserved(int slot) const { return reserved_.at(static_cast<std::size_t>(slot)); }

  // Backup and Cancel
  void FillRedo();
  //! The report differs from its backup: bands (with their settings), DataSet, Template or
  //! TemplSheet.
  bool WasChanged() const;
  //! Gives the report its backup's Bands, DataSet, Template and TemplSheet.
  void Restore();
  const TBrelix& Redo() const { return *redo_; }

  //! The report changed: the designer of its module is told (marked modified).
  void Modified() const;

 private:
  std::vector<platform::DataSet::Column> FieldsOf(platform::DataSet& dataset) const;
  std::string QualifiedName(const platform::DataSet& dataset) const;
  std::string TempDetailKey() const;
  //! Everything that runs after the bands changed.
  void BandsChanged();

  TBrelix* report_;
  std::unique_ptr<TBrelix> redo_;
  TBrelixBandArray structure_;
  std::string global_report_name_;
  std::array<bool, BrelixWizardMaxFields> reserved_{};
};

}  // namespace brelix

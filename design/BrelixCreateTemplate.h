#pragma once
// The template wizard window, opened modally by the component editor's "Create Template..." for
// one report: the report's bands in a list (owner-drawn in their fonts and colours in preview
// mode), per selected band the dataset, its fields with check boxes and, in footers and the
// summary, an aggregate function per field; the band's font and background colour; the template
// file and sheet. "Create Template" writes the template (BrelixTemplateWriter) and closes the
// window; Cancel asks whether to keep what the wizard changed in the report and gives the report
// its former settings on No.
//
// The children carry the names the handlers speak of: lbBands, btAddBand, btDeleteBand, btFont,
// btColor, shColor, lFontName, chbPreview, gbBands, gbData, cbDataSets, clbDataFields,
// cbAggFunc, gbTemplate, edNewTemplateFilename, btNewTemplateOpen, edSheetName, Button1
// (Create Template), Button2 (Cancel), and the menus pmClickAddMenu and pmBandContextMenu.

#include <QComboBox>
#include <QDialog>
#include <QStyledItemDelegate>
#include <memory>

#include "design/BrelixWizardModel.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

namespace brelix {

class TBrelix;

//! The dataset combo box: its list is filled with the open modules' datasets when it drops down.
class TBrelixDataSetCombo : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
 signals:
  void dropDown();
};

//! Draws the band list in preview mode: each band in its font, font colour and background.
class TBrelixBandDelegate : public QStyledItemDelegate {
 public:
  TBrelixBandDelegate(const TBrelixWizard& wizard, QObject* parent) : QStyledItemDelegate(parent), wizard_(&wizard) {}
  void SetPreview(bool on) { preview_ = on; }
  bool Preview() const { return preview_; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const TBrelixWizard* wizard_;
  bool preview_ = false;
};

//! A band's font as Qt draws it.
QFont BandQFont(const TBandFont& font);
QColor BandQColor(platform::ColorValue color);

class TBrelixCreateTemplate : public QDialog {
  Q_OBJECT
 public:
  //! The wizard on report (its backup taken, its bands listed), with the caption.
  TBrelixCreateTemplate(TBrelix& report, const QString& caption, QWidget* parent = nullptr);
  ~TBrelixCreateTemplate() override;

  TBrelixWizard& Wizard() const { return *wizard_; }
  QListWidget& BandList() const { return *lbBands; }
  QListWidget& FieldList() const { return *clbDataFields; }
  QComboBox& DataSetBox() const { return *cbDataSets; }
  QComboBox& AggFuncBox() const { return *cbAggFunc; }
  QMenu& AddMenu() const { return *pmClickAddMenu; }
  QMenu& BandContextMenu() const { return *pmBandContextMenu; }

  //! The caption of the wizard of report: "Create Template (Report)".
  static QString CaptionOf(const TBrelix& report);

  void LoadConsts();
  void FillBands();
  void lbBandsClick();
  void RefreshBandsInfo(int i);
  void EnableDataSetInfo(bool flag);
  void FillDataFields();
  void RefreshFieldNameInfo(int b);
  void RefreshAggregateInfo(int b, int k);
  void RefreshBandsView();
  void ReRefresh();
  void SetColorNFont(int i);
  void clbDataFieldsClick(int k);
  void cbAggFuncChange();
  void cbDataSetsChange();
  void NewBand(const QString& word);
  void DeleteBand();
  void btFontClick();
  void btColorClick();
  void chbPreviewClick();
  void pmClickAddMenuPopup();
  void pmBandContextMenuPopup();
  void btNewTemplateOpenClick();
  void Button1Click();
  void Button2Click();

  //! Escape and closing the window cancel as the Cancel button does.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildBandsGroup();
  QWidget* BuildDataGroup();
  QWidget* BuildTemplateGroup();
  void BuildMenus();
  QMenu* AddBandMenu(QWidget* parent, const char* prefix);
  int SelectedBand() const;
  int SelectedField() const;
  //! The field items as the model takes them.
  std::vector<TWizardField> FieldItems() const;
  QString FieldName(int k) const;
  void SetFieldText(int k, const std::string& text);
  void SetCaptions(int band);
  void ShowError(const std::exception& e) const;

  std::unique_ptr<TBrelixWizard> wizard_;
  //! Set while the controls are changed by the wizard itself, so that no handler runs.
  bool updating_ = false;
  bool closing_ = false;

  QGroupBox* gbBands;
  QListWidget* lbBands;
  QPushButton* btAddBand;
  QPushButton* btDeleteBand;
  QPushButton* btFont;
  QPushButton* btColor;
  QFrame* shColor;
  QLabel* lFontName;
  QCheckBox* chbPreview;
  QGroupBox* gbData;
  QLabel* DataSetsLabel;
  TBrelixDataSetCombo* cbDataSets;
  QLabel* DataFieldsLabel;
  QListWidget* clbDataFields;
  QLabel* AggFuncLabel;
  QComboBox* cbAggFunc;
  QGroupBox* gbTemplate;
  QLabel* NewTemplateLabel;
  QLineEdit* edNewTemplateFilename;
  QPushButton* btNewTemplateOpen;
  QLabel* SheetLabel;
  QLineEdit* edSheetName;
  QPushButton* Button1;
  QPushButton* Button2;
  QMenu* pmClickAddMenu;
  QMenu* pmBandContextMenu;
  QMenu* AddBand1;
  QAction* DeleteBand1;
  QAction* Font1;
  QAction* Color1;
  TBrelixBandDelegate* delegate_;
};

//! Opens the wizard for report modally, or brings its open wizard to the front.
void BrelixShowCreateTemplate(TBrelix& report);

}  // namespace brelix

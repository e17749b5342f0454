/*
 * Builds and runs the modal dialog that edits a report's bands through a TBrelixWizard model and
 * writes a spreadsheet template from it. The constructor lays out three groups (bands, dataset
 * fields, template file), builds the add-band and context menus, and starts with no band selected.
 * Each handler edits the wizard and then reloads the controls from it. Code that changes controls
 * itself holds a Quiet guard on updating_, so the Qt signals it fires do not re-enter the
 * handlers. Selecting a band runs lbBandsClick, then RefreshBandsInfo, FillDataFields and
 * RefreshFieldNameInfo; field and aggregate edits flow back into the wizard's band structure.
 */
#include "design/BrelixCreateTemplate.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "design/BrelixRegister.h"
#include "design/BrelixTemplateWriter.h"
#include "design/spreadsheet_app.h"
#include "platform/design_host.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"

namespace brelix {

namespace {

namespace pf = brelix::platform;
using namespace BrelixConsts;

// Item data roles in the field list. kNameRole keeps the bare field name, because the shown text
// can gain an aggregate or group-field suffix. kTextFieldRole records whether the column is a
// string field, which is passed to ProposedAggFunc.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kTextFieldRole = Qt::UserRole + 2;
// The band type words of the add menus: never translated, the wizard reads the type from them.
constexpr const char* kBandWords[] = {"Title",      "GroupHeader",  "MasterData",  "DetailHeader",
                                      "DetailData", "DetailFooter", "GroupFooter", "Summary"};
// The item texts of cbAggFunc, in this order. The code selects a function by its text with
// setCurrentText, and index -1 shows none.
constexpr const char* kAggFuncs[] = {"ffNone", "ffSum", "ffAvg", "ffMax", "ffMin", "ffCnt"};

// Converts a std::string, read as UTF-8, to a QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Sets the widget's text while the wizard's own handlers stay quiet.
class Quiet {
 public:
  // Saves the flag's current value and sets it, and the destructor puts the saved value back. With
  // nested guards, updating_ stays set until the outermost guard ends.
  explicit Quiet(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~Quiet() { flag_ = was_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  bool& flag_;
  bool was_;
};

// Returns the first visible top-level window whose title equals caption, or nullptr if there is
// none.
QWidget* TopLevelWindow(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption) return w;
  return nullptr;
}

}  // namespace

QFont BandQFont(const TBandFont& font) {
  QFont f(Q(font.Name));
  // QFont ignores point sizes of zero or less, so the size is clamped to at least 1.
  f.setPointSize(std::max(1, font.Size));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setStrikeOut(font.StrikeOut);
  return f;
}

QColor BandQColor(pf::ColorValue color) {
  // Builds an opaque QColor from only the red, green and blue parts of the value.
  return QColor(int(pf::ColorRed(color)), int(pf::ColorGreen(color)), int(pf::ColorBlue(color)));
}

// ---- The dataset combo box and the band list's preview -------------------------------------------

void TBrelixDataSetCombo::showPopup() {
  // Emitted before the list opens, so the connected handler can refill the items in time for this
  // popup.
  emit dropDown();
  QComboBox::showPopup();
}

void TBrelixBandDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Outside preview mode, and for rows past the wizard's band table, the standard drawing is used.
  if (!preview_ || index.row() >= BrelixWizardMaxBands) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The row index is also the position of the band in the wizard's band structure.
  const TBrelixBandContent& entry = wizard_->BandsStructure().at(static_cast<std::size_t>(index.row()));
  // save and restore keep this row's font, pen and brush from carrying over to other rows.
  painter->save();
  painter->fillRect(option.rect, BandQColor(entry.Color));
  painter->setFont(BandQFont(entry.Font));
  painter->setPen(BandQColor(entry.Font.Color));
  // The band name is taken from the item's display text and drawn with a 2-pixel inset on the
  // left, top and right.
  painter->drawText(option.rect.adjusted(2, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
  // The band's own colours fill the row, so the selection is a frame around it.
  if (option.state & QStyle::State_Selected) {
    painter->setPen(QPen(option.palette.highlight().color(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
  }
  painter->restore();
}

QSize TBrelixBandDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize standard = QStyledItemDelegate::sizeHint(option, index);
  if (!preview_ || index.row() >= BrelixWizardMaxBands) return standard;
  const TBrelixBandContent& entry = wizard_->BandsStructure().at(static_cast<std::size_t>(index.row()));
  // The band's pixel height, never less than its font needs.
  const int height = std::max(entry.Font.Height, QFontMetrics(BandQFont(entry.Font)).height());
  // For example, a band height of 20 with a 16-pixel font gives a row of 20 + 5 = 25 pixels at the
  // standard width.
  return {standard.width(), height + 5};
}

// ---- The window ------------------------------------------------------------------------------------------

QString TBrelixCreateTemplate::CaptionOf(const TBrelix& report) {
  // BrelixShowCreateTemplate also uses this caption to find an open wizard, so reports with the
  // same name share one wizard window.
  return QString("%1 (%2)").arg(btCapCreate, Q(report.Name()));
}

// The order of steps matters. BuildMenus connects to lbBands, so BuildControls must run first.
// LoadConsts sets texts on both the controls and the menu actions. FillBands then lbBandsClick
// leave no band selected and the data group disabled.
TBrelixCreateTemplate::TBrelixCreateTemplate(TBrelix& report, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      wizard_(std::make_unique<TBrelixWizard>(report)) {
  setObjectName("BrelixCreateTemplate");
  setWindowTitle(caption);
  BuildControls();
  BuildMenus();
  LoadConsts();
  EnableDataSetInfo(false);
  FillBands();
  lbBandsClick();
  // The size is fixed at the layout's own hint, but never below 615 by 450.
  setFixedSize(sizeHint().expandedTo(QSize(615, 450)));
}

TBrelixCreateTemplate::~TBrelixCreateTemplate() = default;

void TBrelixCreateTemplate::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // The bands group and the data group share the top row with equal stretch.
  top->addWidget(BuildBandsGroup(), 1);
  top->addWidget(BuildDataGroup(), 1);
  layout->addLayout(top, 1);
  layout->addWidget(BuildTemplateGroup());
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  // As the default button, Button1 is pressed by Enter, which creates the template.
  Button1->setDefault(true);
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TBrelixCreateTemplate::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TBrelixCreateTemplate::Button2Click);
}

QWidget* TBrelixCreateTemplate::BuildBandsGroup() {
  gbBands = new QGroupBox(this);
  gbBands->setObjectName("gbBands");
  lbBands = new QListWidget(gbBands);
  lbBands->setObjectName("lbBands");
  // The context menu is opened from BuildMenus, and the event filter catches the Delete key on
  // this list.
  lbBands->setContextMenuPolicy(Qt::CustomContextMenu);
  lbBands->installEventFilter(this);
  // The delegate reads band fonts and colours straight from the wizard. Its parent is the list, so
  // Qt deletes it along with the list.
  delegate_ = new TBrelixBandDelegate(*wizard_, lbBands);
  lbBands->setItemDelegate(delegate_);
  auto* side = new QVBoxLayout;
  // Creates the four side buttons in this order, so they stack top to bottom in the side column.
  for (QPushButton** button : {&btAddBand, &btDeleteBand, &btFont, &btColor}) {
    *button = new QPushButton(gbBands);
    side->addWidget(*button);
  }
  btAddBand->setObjectName("btAddBand");
  btDeleteBand->setObjectName("btDeleteBand");
  btFont->setObjectName("btFont");
  btColor->setObjectName("btColor");
  side->addStretch(1);
  auto* list_row = new QHBoxLayout;
  list_row->addWidget(lbBands, 1);
  list_row->addLayout(side);

  // The shape shows the selected band's background colour, with the font name drawn in the band's
  // font. SetColorNFont scales that font down to fit this 34-pixel height.
  shColor = new QFrame(gbBands);
  shColor->setObjectName("shColor");
  shColor->setFrameShape(QFrame::Box);
  shColor->setFixedHeight(34);
  shColor->setAutoFillBackground(true);
  lFontName = new QLabel(shColor);
  lFontName->setObjectName("lFontName");
  lFontName->setAlignment(Qt::AlignCenter);
  auto* shape = new QHBoxLayout(shColor);
  shape->setContentsMargins(2, 2, 2, 2);
  shape->addWidget(lFontName);
  chbPreview = new QCheckBox(gbBands);
  chbPreview->setObjectName("chbPreview");

  auto* layout = new QVBoxLayout(gbBands);
  layout->addLayout(list_row, 1);
  layout->addWidget(shColor);
  layout->addWidget(chbPreview);

  // A click on a band, and the Up and Down keys.
  connect(lbBands, &QListWidget::itemSelectionChanged, this, [this] {
    // The guard stops FillBands and other selection changes made by code from running the refresh
    // again.
    if (!updating_) lbBandsClick();
  });
  // The band-type menu pops up at the mouse. Its aboutToShow handler first enables only the types
  // the wizard allows.
  connect(btAddBand, &QPushButton::clicked, this, [this] { pmClickAddMenu->popup(QCursor::pos()); });
  connect(btDeleteBand, &QPushButton::clicked, this, &TBrelixCreateTemplate::DeleteBand);
  connect(btFont, &QPushButton::clicked, this, &TBrelixCreateTemplate::btFontClick);
  connect(btColor, &QPushButton::clicked, this, &TBrelixCreateTemplate::btColorClick);
  connect(chbPreview, &QCheckBox::toggled, this, &TBrelixCreateTemplate::chbPreviewClick);
  return gbBands;
}

QWidget* TBrelixCreateTemplate::BuildDataGroup() {
  gbData = new QGroupBox(this);
  gbData->setObjectName("gbData");
  DataSetsLabel = new QLabel(gbData);
  cbDataSets = new TBrelixDataSetCombo(gbData);
  cbDataSets->setObjectName("cbDataSets");
  // The box is editable so a dataset name can be typed. NoInsert keeps typed text out of the item
  // list.
  cbDataSets->setEditable(true);
  cbDataSets->setInsertPolicy(QComboBox::NoInsert);
  DataSetsLabel->setBuddy(cbDataSets);
  DataFieldsLabel = new QLabel(gbData);
  clbDataFields = new QListWidget(gbData);
  clbDataFields->setObjectName("clbDataFields");
  DataFieldsLabel->setBuddy(clbDataFields);
  AggFuncLabel = new QLabel(gbData);
  cbAggFunc = new QComboBox(gbData);
  cbAggFunc->setObjectName("cbAggFunc");
  for (const char* f : kAggFuncs) cbAggFunc->addItem(f);
  AggFuncLabel->setBuddy(cbAggFunc);
  auto* layout = new QVBoxLayout(gbData);
  layout->addWidget(DataSetsLabel);
  layout->addWidget(cbDataSets);
  layout->addWidget(DataFieldsLabel);
  layout->addWidget(clbDataFields, 1);
  layout->addWidget(AggFuncLabel);
  layout->addWidget(cbAggFunc);

  connect(cbDataSets, &TBrelixDataSetCombo::dropDown, this, [this] {
    // Quiet stops clear() and addItem from sending currentTextChanged to cbDataSetsChange while
    // the list is refilled. The typed text is then put back with setEditText.
    const Quiet quiet(updating_);
    const QString text = cbDataSets->currentText();
    cbDataSets->clear();
    for (const std::string& name : wizard_->GetAllDataSets()) cbDataSets->addItem(Q(name));
    cbDataSets->setEditText(text);
  });
  connect(cbDataSets, &QComboBox::currentTextChanged, this, [this] {
    // Runs on every edit of the text, including each typed character, as well as on a pick from
    // the list.
    if (!updating_) cbDataSetsChange();
  });
  // A click on a field or on its check box, and the Space key, which checks it.
  connect(clbDataFields, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Check-state and text changes made by the code are ignored here.
    if (updating_) return;
    {
      const Quiet quiet(updating_);
      // Making the changed item current would otherwise fire currentRowChanged and run the click
      // handler a second time.
      clbDataFields->setCurrentItem(item);
    }
    clbDataFieldsClick(clbDataFields->row(item));
  });
  connect(clbDataFields, &QListWidget::currentRowChanged, this, [this](int row) {
    // Clicks and arrow keys that move the current row also run the click handler, which reads the
    // item's check state.
    if (!updating_) clbDataFieldsClick(row);
  });
  connect(cbAggFunc, &QComboBox::currentTextChanged, this, [this] {
    if (!updating_) cbAggFuncChange();
  });
  return gbData;
}

QWidget* TBrelixCreateTemplate::BuildTemplateGroup() {
  gbTemplate = new QGroupBox(this);
  gbTemplate->setObjectName("gbTemplate");
  NewTemplateLabel = new QLabel(gbTemplate);
  edNewTemplateFilename = new QLineEdit(gbTemplate);
  edNewTemplateFilename->setObjectName("edNewTemplateFilename");
  NewTemplateLabel->setBuddy(edNewTemplateFilename);
  btNewTemplateOpen = new QPushButton("...", gbTemplate);
  btNewTemplateOpen->setObjectName("btNewTemplateOpen");
  btNewTemplateOpen->setFixedWidth(32);
  SheetLabel = new QLabel(gbTemplate);
  edSheetName = new QLineEdit(gbTemplate);
  edSheetName->setObjectName("edSheetName");
  SheetLabel->setBuddy(edSheetName);
  auto* layout = new QGridLayout(gbTemplate);
  layout->addWidget(NewTemplateLabel, 0, 0);
  layout->addWidget(edNewTemplateFilename, 0, 1);
  layout->addWidget(btNewTemplateOpen, 0, 2);
  layout->addWidget(SheetLabel, 1, 0);
  layout->addWidget(edSheetName, 1, 1, 1, 2);
  layout->setColumnStretch(1, 1);
  connect(btNewTemplateOpen, &QPushButton::clicked, this, &TBrelixCreateTemplate::btNewTemplateOpenClick);
  return gbTemplate;
}

// Builds one action per entry of kBandWords. The action text is the band-type word that NewBand
// and AllowAdd receive.
QMenu* TBrelixCreateTemplate::AddBandMenu(QWidget* parent, const char* prefix) {
  auto* menu = new QMenu(parent);
  int n = 1;
  for (const char* word : kBandWords) {
    QAction* item = menu->addAction(word);
    item->setObjectName(QString(prefix).isEmpty() ? QString("brxbt%1%2").arg(word).arg(1) : QString("%1%2").arg(prefix).arg(n));
    ++n;
    // The lambda captures the action and reads its text only when triggered, so the band type
    // always comes from that word.
    connect(item, &QAction::triggered, this, [this, item] { NewBand(item->text()); });
  }
  return menu;
}

void TBrelixCreateTemplate::BuildMenus() {
  // The Add button's popup and the context menu's Add submenu come from the same builder, so both
  // offer the same band types.
  pmClickAddMenu = AddBandMenu(this, "");
  pmClickAddMenu->setObjectName("pmClickAddMenu");
  connect(pmClickAddMenu, &QMenu::aboutToShow, this, &TBrelixCreateTemplate::pmClickAddMenuPopup);

  pmBandContextMenu = new QMenu(this);
  pmBandContextMenu->setObjectName("pmBandContextMenu");
  AddBand1 = AddBandMenu(pmBandContextMenu, "MenuItem");
  AddBand1->setObjectName("AddBand1");
  pmBandContextMenu->addMenu(AddBand1);
  DeleteBand1 = pmBandContextMenu->addAction(QString());
  DeleteBand1->setObjectName("DeleteBand1");
  pmBandContextMenu->addSeparator()->setObjectName("N1");
  Font1 = pmBandContextMenu->addAction(QString());
  Font1->setObjectName("Font1");
  Color1 = pmBandContextMenu->addAction(QString());
  Color1->setObjectName("Color1");
  connect(pmBandContextMenu, &QMenu::aboutToShow, this, &TBrelixCreateTemplate::pmBandContextMenuPopup);
  connect(DeleteBand1, &QAction::triggered, this, &TBrelixCreateTemplate::DeleteBand);
  connect(Font1, &QAction::triggered, this, &TBrelixCreateTemplate::btFontClick);
  connect(Color1, &QAction::triggered, this, &TBrelixCreateTemplate::btColorClick);
  // The requested point is in viewport coordinates, so it is mapped to global coordinates for the
  // popup.
  connect(lbBands, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmBandContextMenu->popup(lbBands->viewport()->mapToGlobal(at)); });
}

// Sets every caption from BrelixConsts and gives the sheet name field its default text. It needs
// the menu actions, so it runs after BuildMenus.
void TBrelixCreateTemplate::LoadConsts() {
  gbBands->setTitle(gbCapBands);
  gbData->setTitle(gbCapDataFields);
  DataSetsLabel->setText(lCapDataSet);
  DataFieldsLabel->setText(lCapDataSetFields);
  btAddBand->setText(btCapAddBand);
  AddBand1->setTitle(btCapAddBand);
  btDeleteBand->setText(btCapDeleteBand);
  DeleteBand1->setText(btCapDeleteBand);
  btFont->setText(btCapFont);
  Font1->setText(btCapFont);
  btColor->setText(btCapColor);
  Color1->setText(btCapColor);
  chbPreview->setText(chbCapPreview);
  // The constant is qualified because the member gbTemplate hides the constant of the same name
  // inside the class.
  gbTemplate->setTitle(BrelixConsts::gbTemplate);
  NewTemplateLabel->setText(lCapTemplateFileName);
  SheetLabel->setText(lCapSheetName);
  edSheetName->setText(edTextSheet);
  AggFuncLabel->setText(lCapFieldAgg);
  Button1->setText(btCapCreate);
  Button2->setText(btCapCancel);
}

// ---- The band list ---------------------------------------------------------------------------------------

int TBrelixCreateTemplate::SelectedBand() const {
  // Returns the first selected row, or -1 when nothing is selected. A row at or past the wizard's
  // band count also gives -1, so callers can index the wizard with the result.
  const QList<QListWidgetItem*> selected = lbBands->selectedItems();
  const int row = selected.isEmpty() ? -1 : lbBands->row(selected.front());
  return row < wizard_->BandCount() ? row : -1;
}

void TBrelixCreateTemplate::FillBands() {
  // Quiet keeps the rebuild and the cleared selection from calling lbBandsClick, so callers run it
  // themselves afterwards.
  const Quiet quiet(updating_);
  lbBands->clear();
  for (const std::string& name : wizard_->BandNames()) lbBands->addItem(Q(name));
  lbBands->setCurrentRow(-1);
}

void TBrelixCreateTemplate::RefreshBandsView() {
  // Items are renamed from each band's DisplayName only when the list and the wizard have the same
  // number of bands.
  if (lbBands->count() != wizard_->BandCount()) return;
  const Quiet quiet(updating_);
  for (int i = 0; i < lbBands->count(); ++i) lbBands->item(i)->setText(Q(wizard_->Band(i).DisplayName()));
}

void TBrelixCreateTemplate::ReRefresh() {
  // doItemsLayout asks the delegate for its sizeHint again, which is needed when preview mode or a
  // band font changes the row heights. update then repaints the rows.
  lbBands->doItemsLayout();
  lbBands->viewport()->update();
}

void TBrelixCreateTemplate::SetCaptions(int band) {
  // With -1 both group titles go back to their plain captions; otherwise each gets the band's
  // display name in parentheses.
  if (band < 0) {
    gbData->setTitle(gbCapDataFields);
    gbBands->setTitle(gbCapBands);
    return;
  }
  const QString name = Q(wizard_->Band(band).DisplayName());
  gbData->setTitle(QString("%1 (%2)").arg(gbCapDataFields, name));
  gbBands->setTitle(QString("%1 (%2)").arg(gbCapBands, name));
}

void TBrelixCreateTemplate::lbBandsClick() {
  const int i = SelectedBand();
  // If the wizard throws, the error is shown and the remaining steps still run, so the controls
  // stay in step with the wizard.
  try {
    SetColorNFont(i);
    RefreshBandsInfo(i);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  {
    // No field is current after a band change, so the aggregate box is emptied and disabled until
    // a field is clicked.
    const Quiet quiet(updating_);
    cbAggFunc->setEnabled(false);
    AggFuncLabel->setEnabled(false);
    cbAggFunc->setCurrentIndex(-1);
  }
  RefreshBandsView();
  ReRefresh();
  SetCaptions(SelectedBand());
}

void TBrelixCreateTemplate::RefreshBandsInfo(int i) {
  // Bands past the band table, and bands whose type Is4Flag rejects, get an emptied and disabled
  // data group.
  if (i < 0 || i >= BrelixWizardMaxBands || !Is4Flag(wizard_->BandType(i))) {
    EnableDataSetInfo(false);
    return;
  }
  EnableDataSetInfo(true);
  {
    const Quiet quiet(updating_);
    // Shows the band's stored dataset. Quiet stops cbDataSetsChange from writing it back to the
    // band.
    cbDataSets->setEditText(Q(wizard_->DataSetText(i)));
  }
  // The wizard settles the band's group field before the band names and the field list are
  // refreshed.
  wizard_->SetGroupHeaderField(i);
  RefreshBandsView();
  FillDataFields();
  RefreshFieldNameInfo(i);
  SetColorNFont(i);
}

void TBrelixCreateTemplate::EnableDataSetInfo(bool flag) {
  for (QWidget* w : std::initializer_list<QWidget*>{DataSetsLabel, cbDataSets, DataFieldsLabel, clbDataFields})
    w->setEnabled(flag);
  if (flag) return;
  // The dataset text and field list are blanked under Quiet, so no handler writes the blank back
  // to the band.
  const Quiet quiet(updating_);
  cbDataSets->setEditText({});
  clbDataFields->clear();
}

void TBrelixCreateTemplate::SetColorNFont(int i) {
  QPalette shape = shColor->palette();
  QPalette label = lFontName->palette();
  // With no valid band, the shape is cleared to a white background with white text and no tooltip.
  if (i < 0 || i >= BrelixWizardMaxBands) {
    lFontName->clear();
    lFontName->setToolTip({});
    shape.setColor(QPalette::Window, Qt::white);
    label.setColor(QPalette::WindowText, Qt::white);
  } else {
    const TBrelixBandContent& entry = wizard_->BandsStructure().at(static_cast<std::size_t>(i));
    const QString text = QString("%1 %2").arg(Q(entry.Font.Name)).arg(entry.Font.Size);
    lFontName->setText(text);
    lFontName->setToolTip(text);
    QFont font = BandQFont(entry.Font);
    // A font too large for the shape is scaled down until the text fits in it.
    const QSize room = shColor->contentsRect().size() - QSize(5, 5);
    const QFontMetrics metrics(font);
    const double scale = std::min(double(room.height()) / std::max(1, metrics.height()),
                                  double(room.width()) / std::max(1, metrics.horizontalAdvance(text)));
    // Fonts are scaled only while the shape is visible, because its size is final only after
    // showEvent. The scaled pixel size never goes below 6.
    if (shColor->isVisible() && scale < 1)
      font.setPixelSize(std::max(6, int(QFontInfo(font).pixelSize() * scale)));
    lFontName->setFont(font);
    shape.setColor(QPalette::Window, BandQColor(entry.Color));
    label.setColor(QPalette::WindowText, BandQColor(entry.Font.Color));
  }
  shColor->setPalette(shape);
  lFontName->setPalette(label);
}

// ---- Adding and deleting bands ------------------------------------------------------------------------

void TBrelixCreateTemplate::NewBand(const QString& word) {
  // Whether or not the wizard accepts the band, the list is rebuilt from the wizard and its
  // selection cleared, so lbBandsClick then shows no band.
  try {
    wizard_->NewBand(word.toStdString());
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FillBands();
  ReRefresh();
  lbBandsClick();
}

void TBrelixCreateTemplate::DeleteBand() {
  // Reached from the button, the context menu and the Delete key. It does nothing when no band is
  // selected.
  const int i = SelectedBand();
  if (i < 0) return;
  try {
    wizard_->DeleteBand(i);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FillBands();
  ReRefresh();
  lbBandsClick();
}

void TBrelixCreateTemplate::pmClickAddMenuPopup() {
  // AllowAdd is checked again each time the menu opens, so the enabled types follow the current
  // bands.
  for (QAction* item : pmClickAddMenu->actions()) item->setEnabled(wizard_->AllowAdd(item->text().toStdString()));
}

void TBrelixCreateTemplate::pmBandContextMenuPopup() {
  const bool selected = SelectedBand() >= 0;
  // With no band selected, only the Add submenu stays enabled. Its items follow AllowAdd, as in
  // the Add button's menu.
  for (QAction* item : pmBandContextMenu->actions())
    item->setEnabled(selected || item == AddBand1->menuAction());
  for (QAction* item : AddBand1->actions()) item->setEnabled(wizard_->AllowAdd(item->text().toStdString()));
}

// ---- Datasets and fields ----------------------------------------------------------------------------------

void TBrelixCreateTemplate::cbDataSetsChange() {
  const int b = SelectedBand();
  if (b < 0) return;
  try {
    // The band's dataset is applied first, then the field list is rebuilt and the checks are
    // reloaded from the band.
    wizard_->ApplyDataSet(b, cbDataSets->currentText().toStdString());
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FillDataFields();
  RefreshFieldNameInfo(b);
}

void TBrelixCreateTemplate::FillDataFields() {
  // A blank or whitespace-only dataset name leaves the field list empty.
  const std::string text = pf::Trim(cbDataSets->currentText().toStdString());
  const Quiet quiet(updating_);
  clbDataFields->clear();
  if (text.empty()) return;
  std::vector<platform::DataSet::Column> fields;
  try {
    fields = wizard_->DataSetFields(text);
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  std::vector<std::string> names;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    auto* item = new QListWidgetItem(Q(fields[k].name), clbDataFields);
    item->setData(kNameRole, Q(fields[k].name));
    item->setData(kTextFieldRole, fields[k].type == platform::FieldType::String);
    item->setCheckState(Qt::Unchecked);
    // Columns from BrelixWizardMaxFields on are still listed, but disabled and given a tooltip,
    // because the band has slots only for the first columns.
    if (k >= static_cast<std::size_t>(BrelixWizardMaxFields)) {
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
      item->setToolTip(Q(BrelixFormat(MsgWizMaxFields, BrelixWizardMaxFields)));
    }
    names.push_back(fields[k].name);
  }
  // With a band selected, the wizard fills that band's default fields from the listed column
  // names.
  if (const int b = SelectedBand(); b >= 0) wizard_->DefaultFieldsFill(b, text, names);
}

// Returns the bare field name, not the shown text with its suffixes.
QString TBrelixCreateTemplate::FieldName(int k) const { return clbDataFields->item(k)->data(kNameRole).toString(); }

void TBrelixCreateTemplate::SetFieldText(int k, const std::string& text) {
  const Quiet quiet(updating_);
  clbDataFields->item(k)->setText(Q(text));
}

// Returns one entry per list row, in list order, so entry k always matches row k.
std::vector<TWizardField> TBrelixCreateTemplate::FieldItems() const {
  std::vector<TWizardField> fields;
  for (int k = 0; k < clbDataFields->count(); ++k)
    fields.push_back({FieldName(k).toStdString(), clbDataFields->item(k)->checkState() == Qt::Checked});
  return fields;
}

int TBrelixCreateTemplate::SelectedField() const {
  const int k = clbDataFields->currentRow();
  return k >= 0 && k < clbDataFields->count() ? k : -1;
}

void TBrelixCreateTemplate::RefreshFieldNameInfo(int b) {
  if (b < 0 || b >= BrelixWizardMaxBands) return;
  const TBrelixBandContent& entry = wizard_->BandsStructure().at(static_cast<std::size_t>(b));
  const TBrelixBandType type = wizard_->BandType(b);
  const Quiet quiet(updating_);
  // Only rows below BrelixWizardMaxFields have a slot in the band.
  for (int k = 0; k < std::min(clbDataFields->count(), BrelixWizardMaxFields); ++k) {
    const std::string name = FieldName(k).toStdString();
    const std::string& slot = entry.Fields[static_cast<std::size_t>(k)];
    // Row k is checked when slot k is non-blank and its field part matches the row's name by
    // SameText.
    const bool checked = !pf::Trim(slot).empty() && pf::SameText(FieldPartOf(slot), name);
    std::string text = name;
    // In aggregate bands the text includes the stored function, and a group header's group field
    // gets GroupFieldLabel appended.
    if (Is4Aggregate(type)) text = ShowAsAgg(name, GetAggFuncText(entry.Aggregates[static_cast<std::size_t>(k)]));
    if (type == brxbtGroupHeader && wizard_->IsGroupField(b, name)) text += GroupFieldLabel;
    clbDataFields->item(k)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    clbDataFields->item(k)->setText(Q(text));
  }
}

void TBrelixCreateTemplate::RefreshAggregateInfo(int b, int k) {
  const std::string name = FieldName(k).toStdString();
  const bool checked = clbDataFields->item(k)->checkState() == Qt::Checked;
  const Quiet quiet(updating_);
  // A checked field in an aggregate band gets the wizard's proposed function in the box and in its
  // own text. Otherwise the box is disabled and the text goes back to the bare name, except in
  // group headers, whose texts carry the group-field label.
  if (checked && Is4Aggregate(wizard_->BandType(b)) && k < BrelixWizardMaxFields) {
    cbAggFunc->setEnabled(true);
    AggFuncLabel->setEnabled(true);
    const std::string function =
        wizard_->ProposedAggFunc(b, k, clbDataFields->item(k)->data(kTextFieldRole).toBool());
    cbAggFunc->setCurrentText(Q(function));
    SetFieldText(k, ShowAsAgg(name, function));
  } else {
    cbAggFunc->setEnabled(false);
    AggFuncLabel->setEnabled(false);
    cbAggFunc->setCurrentIndex(-1);
    if (wizard_->BandType(b) != brxbtGroupHeader) SetFieldText(k, name);
  }
}

void TBrelixCreateTemplate::clbDataFieldsClick(int k) {
  const int b = SelectedBand();
  if (b < 0 || b >= BrelixWizardMaxBands || k < 0 || k >= clbDataFields->count()) return;
  const std::string dataset = cbDataSets->currentText().toStdString();
  // The aggregate box is set from the click first, so its text can be stored with the field in the
  // calls that follow.
  RefreshAggregateInfo(b, k);
  const std::vector<TWizardField> fields = FieldItems();
  // All field checks go to the band first, then the clicked field's function, then the wizard's
  // reserved-field and group-field checks.
  wizard_->EditBandsStructureFields(b, dataset, fields);
  wizard_->EditBandsStructureAgg(b, k, fields[static_cast<std::size_t>(k)], cbAggFunc->currentText().toStdString(),
                                 dataset);
  wizard_->CheckOutReserved();
  wizard_->CheckGroupField();
  if (wizard_->BandType(b) != brxbtGroupHeader) return;
  // A group header's group field follows its checked fields.
  try {
    wizard_->SetGroupHeaderField(b);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  RefreshBandsView();
  RefreshFieldNameInfo(b);
  const Quiet quiet(updating_);
  // Row k is made current again after the texts change, under Quiet so this handler is not
  // re-entered.
  clbDataFields->setCurrentRow(k);
}

void TBrelixCreateTemplate::cbAggFuncChange() {
  const int b = SelectedBand(), k = SelectedField();
  // Does nothing when no band or no current field is selected.
  if (b < 0 || b >= BrelixWizardMaxBands || k < 0) return;
  const std::vector<TWizardField> fields = FieldItems();
  const std::string function = cbAggFunc->currentText().toStdString();
  wizard_->EditBandsStructureAgg(b, k, fields[static_cast<std::size_t>(k)], function,
                                 cbDataSets->currentText().toStdString());
  // The field's text is updated to show the newly chosen function.
  SetFieldText(k, ShowAsAgg(fields[static_cast<std::size_t>(k)].Name, function));
}

// ---- Fonts, colours and preview --------------------------------------------------------------------------

void TBrelixCreateTemplate::btFontClick() {
  const int i = SelectedBand();
  if (i < 0 || i >= BrelixWizardMaxBands) {
    pf::ShowMessageBox(MsgNoBands, pf::MessageBoxKind::Information);
    return;
  }
  // The band's font is edited in place through Entry(i), so a cancelled dialog leaves it
  // unchanged.
  TBandFont& font = wizard_->Entry(i).Font;
  pf::FontChoice initial;
  initial.name = font.Name;
  initial.size = font.Size;
  initial.color = font.Color;
  initial.bold = font.Bold;
  initial.italic = font.Italic;
  initial.underline = font.Underline;
  initial.strike_out = font.StrikeOut;
  if (const auto chosen = pf::FontDialog(initial)) {
    font.Name = chosen->name;
    font.Size = chosen->size;
    font.Color = chosen->color;
    // Height is the point size converted to pixels at the dialog's vertical DPI. For example, 12
    // pt at 96 dpi gives lround(12 * 96 / 72) = 16.
    font.Height = static_cast<int>(std::lround(chosen->size * logicalDpiY() / 72.0));
    SetFontStyle(font, static_cast<TFontStyles>((chosen->bold ? fsBold : 0) | (chosen->italic ? fsItalic : 0) |
                                                (chosen->underline ? fsUnderline : 0) |
                                                (chosen->strike_out ? fsStrikeOut : 0)));
  }
  ReRefresh();
  SetColorNFont(i);
}

void TBrelixCreateTemplate::btColorClick() {
  const int i = SelectedBand();
  if (i < 0 || i >= BrelixWizardMaxBands) {
    pf::ShowMessageBox(MsgNoBands, pf::MessageBoxKind::Information);
    return;
  }
  // A cancelled dialog leaves the colour unchanged. The list is repainted because preview rows are
  // drawn in the band's colour.
  if (const auto chosen = pf::ColorDialog(wizard_->Entry(i).Color)) wizard_->Entry(i).Color = *chosen;
  lbBands->viewport()->update();
  SetColorNFont(i);
}

void TBrelixCreateTemplate::chbPreviewClick() {
  delegate_->SetPreview(chbPreview->isChecked());
  // Preview mode changes the row heights, so the list is laid out again.
  ReRefresh();
}

// ---- The template ---------------------------------------------------------------------------------------------

void TBrelixCreateTemplate::btNewTemplateOpenClick() {
  pf::FileDialogOptions options;
  options.file_name = edNewTemplateFilename->text().toStdString();
  options.filters = TemplateFileFilters();
  options.default_extension = TemplateFileExtension;
  // The dialog starts from the typed name, and only a chosen file replaces the field's text.
  if (const auto chosen = pf::OpenFileDialog(options)) edNewTemplateFilename->setText(Q(chosen->string()));
}

void TBrelixCreateTemplate::Button1Click() {
  const std::string file = edNewTemplateFilename->text().toStdString();
  // A blank or whitespace-only file name is refused with a message, and the dialog stays open.
  if (pf::Trim(file).empty()) {
    pf::ShowMessageBox(MsgTemplFNameNotDef, pf::MessageBoxKind::Information);
    return;
  }
  try {
    // A false result, or an exception (which is shown), leaves the dialog open for another try.
    if (!CreateTemplate(*wizard_, file, edSheetName->text().toStdString())) return;
  } catch (const std::exception& e) {
    ShowError(e);
    RefreshBandsView();
    return;
  }
  // closing_ stops a later Cancel or window close from running Button2Click's prompt after the
  // template is written.
  closing_ = true;
  accept();
  // The new template is shown to the user in the spreadsheet application.
  if (!design::OpenInSpreadsheetApplication(Q(TemplateFilePath(*wizard_, file))))
    pf::ShowMessageBox(BrelixFormat(MsgNoExcel, "No spreadsheet application was found; set BRELIX_SPREADSHEET to one"),
                       pf::MessageBoxKind::Error);
}

void TBrelixCreateTemplate::Button2Click() {
  // The closing_ flag lets this run only once, and not at all after a successful create.
  if (closing_) return;
  closing_ = true;
  // When the wizard changed the report, answering No calls Restore to give the report back its
  // former settings; Yes keeps the changes.
  if (wizard_->WasChanged() &&
      pf::MessageBox(MsgSavePropertyChange, pf::MessageBoxKind::Information, pf::MessageButtons::YesNo) ==
          pf::MessageResult::No)
    wizard_->Restore();
  // QDialog::reject is called directly because this class's reject() comes back to this method.
  QDialog::reject();
}

void TBrelixCreateTemplate::reject() { Button2Click(); }

void TBrelixCreateTemplate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetColorNFont(SelectedBand());  // the shape has its size now
}

// The Delete key in the band list deletes the selected band. The event is consumed so the list
// never sees it.
bool TBrelixCreateTemplate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbBands && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteBand();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TBrelixCreateTemplate::ShowError(const std::exception& e) const {
  pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
}

// ---- The opener -------------------------------------------------------------------------------------------------

void BrelixShowCreateTemplate(TBrelix& report) {
  const QString caption = TBrelixCreateTemplate::CaptionOf(report);
  // The caption identifies an open wizard for this report, which is brought to the front instead
  // of opening a second one.
  if (QWidget* open = TopLevelWindow(caption)) {
    open->raise();
    open->activateWindow();
    return;
  }
  // The wizard lives on the stack and is destroyed once the modal exec returns.
  TBrelixCreateTemplate wizard(report, caption);
  wizard.exec();
}

}  // namespace brelix

#pragma once
// The object inspector: the published properties of the selected objects on a Properties page
// and their events on an Events page. Each row is a property editor of the design registry (a
// plug-in's own, else the generic one for the property's type) shown by its attributes: a value
// list as a combo box, Dialog as a "..." button calling Edit, ReadOnly as a text that cannot be
// typed in, SubProperties as sub-rows, set elements as check boxes. Several selected objects
// show the properties they share whose editors allow MultiSelect; an edit applies to all.

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/property_editor.h"

class QLabel;
class QTabWidget;

namespace brelix::designer {

class DesignForm;

class Inspector : public QWidget {
  Q_OBJECT
 public:
  explicit Inspector(QWidget* parent = nullptr);
  //! Shows the selection of form (null: nothing).
  void SetForm(DesignForm* form);
  QTreeWidget& Properties() const { return *properties_; }
  QTreeWidget& Events() const { return *events_; }
  //! The row of the property at path ("Title", "Options.brxoShowProgress",
  //! "Dictionary.Items[0].FieldName"), or null.
  QTreeWidgetItem* Row(const QString& path) const;
  //! The editor widget of the row at path, or null.
  QWidget* Editor(const QString& path) const;

 private:
  struct RowContext {
    QTreeWidget* tree;
    QTreeWidgetItem* parent;
    QString path;
    int depth;
  };

  void ScheduleRebuild();
  //! The heading names what the rows are of: "Orders: TSqlQuery", "2 components".
  void ShowHeading();
  void Rebuild();
  void AddPropertyRows(const RowContext& context, const platform::Selection& selection);
  void AddRow(const RowContext& context, std::unique_ptr<platform::PropertyEditor> editor);
  QWidget* CreateCell(QTreeWidget* tree, platform::PropertyEditor& editor);
  QWidget* CheckCell(QTreeWidget* tree, platform::PropertyEditor& editor);
  QWidget* ChoiceCell(QTreeWidget* tree, platform::PropertyEditor& editor);
  QWidget* TextCell(QTreeWidget* tree, platform::PropertyEditor& editor);
  QWidget* WithDialogButton(QWidget* value, platform::PropertyEditor& editor);
  void AddCollectionItems(const RowContext& context, platform::PropertyEditor& editor);
  //! Runs an edit of the editor, showing a failure as an error message box, and shows the
  //! values again.
  template <class F>
  void Apply(F&& edit);

  QPointer<DesignForm> form_;
  QLabel* heading_;
  QTabWidget* pages_;
  QTreeWidget* properties_;
  QTreeWidget* events_;
  std::vector<QMetaObject::Connection> connections_;
  std::vector<std::unique_ptr<platform::PropertyEditor>> editors_;
  bool rebuild_pending_ = false;
  QStringList expanded_;
};

}  // namespace brelix::designer

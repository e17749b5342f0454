#pragma once
// The palette: the tool bar of the component classes registered by palette page (the platform's
// design registry). The host puts the data classes on the page "Data Access"; plug-ins add their
// own pages.

#include <QIcon>
#include <QTabWidget>
#include "platform/class_info.h"

namespace brelix::designer {

//! The icon a component of class cls is drawn with: a tile with a short mark of its kind.
QIcon ComponentIcon(const platform::ClassInfo& cls);

//! A tab per palette page, a tool button per class; clicking one asks for a new component.
class PaletteBar : public QTabWidget {
  Q_OBJECT
 public:
  explicit PaletteBar(QWidget* parent = nullptr);
  //! Rebuilds the tabs from the registered pages (after plug-ins registered theirs).
  void Reload();

 signals:
  void ClassChosen(const brelix::platform::ClassInfo* cls);
};

}  // namespace brelix::designer

/*
 * Draws component icons and builds the palette from the design registry. StyleOf chooses a mark
 * and tile colour from substrings of the lower-cased class name, DrawTile paints them as a rounded
 * tile, and ComponentIcon bundles four sizes. PaletteBar::Reload rebuilds one tool bar tab per
 * registered page.
 */
#include "designer/palette.h"

#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <array>

#include "platform/design_registry.h"

namespace brelix::designer {

namespace pf = brelix::platform;

namespace {

// The mark and tile colour of a class, chosen by the kind of component it is.
struct IconStyle {
  QString mark;
  QColor color;
};

// Tests run in this order and the first match wins: "TSqlQuery" gives SQL. A name with none of the
// words shows its second and third letters: "TReport" gives RE.
IconStyle StyleOf(const pf::ClassInfo& cls) {
  const QString name = QString::fromStdString(cls.Name()).toLower();
  if (name.contains("database")) return {"DB", QColor(0x2e, 0x6d, 0xb4)};
  if (name.contains("query")) return {"SQL", QColor(0x1f, 0x8a, 0x70)};
  if (name.contains("source")) return {"DS", QColor(0x8a, 0x5a, 0x1f)};
  if (name.contains("csv")) return {"CSV", QColor(0x6b, 0x4f, 0xa8)};
  if (name.contains("mem")) return {"MEM", QColor(0x9c, 0x3d, 0x6e)};
  if (name.contains("brelix")) return {"XLS", QColor(0x2f, 0x7d, 0x32)};
  return {QString::fromStdString(cls.Name()).mid(1, 2).toUpper(), QColor(0x55, 0x5f, 0x6b)};
}

QPixmap DrawTile(const IconStyle& style, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.color);
  // The tile is inset by one pixel with corners of a sixth of the size: 8 pixels on the 48-pixel
  // tile.
  painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
  QFont font = painter.font();
  font.setBold(true);
  // Three-letter marks are drawn smaller to fit: on a 48-pixel tile a two-letter mark is 19 pixels
  // high and a three-letter mark 14.
  font.setPixelSize(style.mark.size() > 2 ? size * 3 / 10 : size * 4 / 10);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, style.mark);
  return pixmap;
}

}  // namespace

QIcon ComponentIcon(const pf::ClassInfo& cls) {
  const IconStyle style = StyleOf(cls);
  QIcon icon;
  // Several sizes let Qt pick the closest pixmap for each view instead of scaling one.
  for (int size : std::array{16, 24, 32, 48}) icon.addPixmap(DrawTile(style, size));
  return icon;
}

PaletteBar::PaletteBar(QWidget* parent) : QTabWidget(parent) {
  setDocumentMode(true);
  setObjectName("palette");
  Reload();
}

void PaletteBar::Reload() {
  while (count() > 0) {
    QWidget* page = widget(0);
    // removeTab does not delete the page, so it is deleted separately.
    removeTab(0);
    page->deleteLater();
  }
  for (const std::string& page : pf::PalettePages()) {
    auto* bar = new QToolBar(this);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const pf::ClassInfo* cls : pf::PaletteClasses(page)) {
      QAction* action = bar->addAction(ComponentIcon(*cls), QString::fromStdString(cls->Name()));
      action->setObjectName(QString::fromStdString("palette_" + cls->Name()));
      action->setToolTip(QString("Add a %1 to the form").arg(QString::fromStdString(cls->Name())));
      // The signal carries the registry's own ClassInfo pointer for the clicked class.
      connect(action, &QAction::triggered, this, [this, cls] { emit ClassChosen(cls); });
    }
    addTab(bar, QString::fromStdString(page));
  }
}

}  // namespace brelix::designer

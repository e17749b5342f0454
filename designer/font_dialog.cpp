#include "designer/font_dialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelix::designer {

namespace {

// The font with the name of its family's style that has its weight and slant. Qt's dialog finds
// the style by a generic name ("Normal", "Bold Italic"); a family that names its styles
// otherwise (DejaVu Sans: "Book", "Bold Oblique") would come up in its first style, oblique.
QFont WithStyleName(QFont font) {
  const QStringList styles = QFontDatabase::styles(font.family());
  // The style of the same weight and slant, else any bold or regular one of that slant; of
  // several the shortest name, which is the plain width ("Bold", not "Condensed Bold").
  for (const bool exact_weight : {true, false}) {
    QString best;
    for (const QString& style : styles) {
      const QFont candidate = QFontDatabase::font(font.family(), style, 10);
      const bool weight = exact_weight ? candidate.weight() == font.weight() : candidate.bold() == font.bold();
      if (weight && candidate.italic() == font.italic() && (best.isEmpty() || style.size() < best.size()))
        best = style;
    }
    if (!best.isEmpty()) {
      font.setStyleName(best);
      return font;
    }
  }
  return font;
}

}  // namespace

FontColorDialog::FontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QDialog(parent), fonts_(new QFontDialog(WithStyleName(font), this)), color_button_(new QPushButton(tr("Color..."), this)) {
  setWindowTitle(tr("Font"));
  // Qt's dialog as a part of this one: its lists and preview, without buttons of its own.
  fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  fonts_->setWindowFlags(Qt::Widget);
  color_button_->setObjectName("color");
  connect(color_button_, &QPushButton::clicked, this, &FontColorDialog::ChooseColor);

  auto* color_row = new QHBoxLayout;
  // In line with the font dialog's own fields, which stand inside its margins.
  const QMargins inner = fonts_->layout() ? fonts_->layout()->contentsMargins() : QMargins();
  color_row->setContentsMargins(inner.left(), 0, 0, 0);
  color_row->addWidget(new QLabel(tr("Font color:"), this));
  color_row->addWidget(color_button_);
  color_row->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons->setContentsMargins(0, 0, inner.right(), 0);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fonts_);
  layout->addLayout(color_row);
  layout->addWidget(buttons);
  SetColor(color);
}

QFont FontColorDialog::CurrentFont() const { return fonts_->currentFont(); }

void FontColorDialog::SetCurrentFont(const QFont& font) { fonts_->setCurrentFont(WithStyleName(font)); }

void FontColorDialog::SetColor(const QColor& color) {
  color_ = color;
  QPixmap swatch(24, 14);
  swatch.fill(color);
  color_button_->setIcon(QIcon(swatch));
}

void FontColorDialog::ChooseColor() {
  const QColor chosen = QColorDialog::getColor(color_, this, tr("Font Color"));
  if (chosen.isValid()) SetColor(chosen);
}

}  // namespace brelix::designer

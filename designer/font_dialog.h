#pragma once
// The designer's font dialog: Qt's font choice with a font colour beside it, which Qt's own
// dialog does not offer (band fonts, for one, have a colour).

#include <QColor>
#include <QDialog>
#include <QFont>

class QFontDialog;
class QPushButton;

namespace brelix::designer {

class FontColorDialog : public QDialog {
  Q_OBJECT

 public:
  FontColorDialog(const QFont& font, const QColor& color, QWidget* parent);

  QFont CurrentFont() const;
  void SetCurrentFont(const QFont& font);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

 private:
  void ChooseColor();

  QFontDialog* fonts_;
  QPushButton* color_button_;
  QColor color_;
};

}  // namespace brelix::designer

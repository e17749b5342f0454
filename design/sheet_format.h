#pragma once
// The cell formats of a workbook as the sheet view draws them: font, fill, borders, alignment
// and number format of every cell format (cellXfs), read from the engine's stylesheet and the
// workbook's theme colours. The engine only ever adds formats, so the cache reads the
// stylesheet again only when the count of formats changed.

#include <QColor>
#include <QFont>
#include <optional>
#include <string>
#include <vector>

namespace brelix::xlsx {
class Workbook;
}

namespace brelix::design {

struct BorderLine {
  //! 0 none; 1 thin, hair, dotted and dashed; 2 medium; 3 thick and double.
  int width = 0;
  Qt::PenStyle style = Qt::SolidLine;
  bool double_line = false;
  QColor color = Qt::black;
  explicit operator bool() const { return width > 0; }
};

enum class HAlign { General, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed };
enum class VAlign { Top, Center, Bottom, Justify, Distributed };

struct CellFormat {
  QFont font;                 //!< pixel size for 96 dots per inch
  QColor font_color;          //!< invalid: automatic (black)
  std::optional<QColor> fill;
  BorderLine left, right, top, bottom;
  HAlign horizontal = HAlign::General;
  VAlign vertical = VAlign::Bottom;
  bool wrap = false;
  int indent = 0;
  std::string number_format = "General";
};

class FormatCache {
 public:
  //! The format of index xf of the workbook (the default format for an unknown index).
  const CellFormat& Get(const xlsx::Workbook& book, int xf);
  //! Forgets everything (another workbook).
  void Clear();

 private:
  void Load(const xlsx::Workbook& book);

  const xlsx::Workbook* book_ = nullptr;
  int count_ = -1;
  std::vector<CellFormat> formats_;
  CellFormat default_;
};

//! Pixels of a height in points at 96 dots per inch.
inline int PointsToPixels(double points) { return static_cast<int>(points * 96.0 / 72.0 + 0.5); }
inline double PixelsToPoints(int pixels) { return pixels * 72.0 / 96.0; }
//! Pixels of a column width as the file stores it: in widths of the default font's digit
//! (7 pixels at 11 points), the column's margins included.
inline int WidthToPixels(double width) { return width <= 0 ? 0 : static_cast<int>(width * 7.0 + 0.5); }
inline double PixelsToWidth(int pixels) { return pixels <= 0 ? 0 : pixels / 7.0; }

}  // namespace brelix::design

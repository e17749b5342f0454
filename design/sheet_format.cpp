/*
 * Builds display formats (font, fill, borders, alignment, number format code) for each cell style
 * of a workbook. FormatCache::Get reloads through Load whenever it sees another workbook object or
 * a changed style count. Load reads the theme colours, prints the styles to XML and parses fonts,
 * fills and borders into lists indexed by position. It then combines them for each cellXfs entry.
 * Colours come from rgb values, theme indexes or the indexed palette, each with an optional tint.
 */
#include "design/sheet_format.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace brelix::design {

namespace {

// The default palette of indexed colours (styles' indexedColors), 0 to 63.
constexpr std::array<QRgb, 64> kIndexed{
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Office's default theme: lt1, dk1, lt2, dk2, accent1..6, hyperlink, followed hyperlink, in the
// order the theme attribute of colours counts them.
constexpr std::array<QRgb, 12> kDefaultTheme{0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                                             0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};

using xlsx::Child;

// Starts from the default theme, so a missing theme part, XML that fails to parse, or a missing
// entry keeps the default colour. sysClr entries use lastClr and others use val, and only
// six-digit hex values are taken.
std::vector<QRgb> ThemeColors(const xlsx::Workbook& book) {
  std::vector<QRgb> colors(kDefaultTheme.begin(), kDefaultTheme.end());
  std::string xml;
  try {
    xml = book.ReadPart("xl/theme/theme1.xml");
  } catch (...) {
    return colors;
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return colors;
  pugi::xml_node scheme = Child(Child(doc.document_element(), "themeElements"), "clrScheme");
  if (!scheme) return colors;
  // The scheme lists dk1, lt1, dk2, lt2, ...; the attribute counts lt1, dk1, lt2, dk2, ...
  constexpr std::array<const char*, 12> kOrder{"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                               "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    pugi::xml_node entry = Child(scheme, kOrder[i]);
    if (!entry) continue;
    for (pugi::xml_node c : entry.children()) {
      const char* value = xlsx::LocalName(c.name()) == "sysClr" ? c.attribute("lastClr").value() : c.attribute("val").value();
      if (std::strlen(value) == 6) colors[i] = static_cast<QRgb>(std::strtoul(value, nullptr, 16));
    }
  }
  return colors;
}

// A negative tint darkens by scaling lightness, and a positive one moves it toward 1: lightness
// 0.5 with tint 0.4 gives 0.5*0.6 + 0.4 = 0.7.
QColor Tinted(QColor color, double tint) {
  if (tint == 0) return color;
  float h, s, l, a;
  color.getHslF(&h, &s, &l, &a);
  if (tint < 0) l = static_cast<float>(l * (1.0 + tint));
  else l = static_cast<float>(l * (1.0 - tint) + tint);
  return QColor::fromHslF(h, s, std::clamp(l, 0.0f, 1.0f), a);
}

// The colour of a colour element (rgb, theme with tint, indexed); invalid for automatic.
QColor ReadColor(pugi::xml_node node, const std::vector<QRgb>& theme) {
  if (!node) return {};
  QColor c;
  if (pugi::xml_attribute rgb = node.attribute("rgb")) {
    const std::string_view v = rgb.value();
    // Eight digits are ARGB, so the alpha pair is dropped: "FFFF0000" gives "FF0000".
    const std::string hex(v.size() == 8 ? v.substr(2) : v);
    c = QColor::fromRgb(static_cast<QRgb>(std::strtoul(hex.c_str(), nullptr, 16)));
  } else if (pugi::xml_attribute t = node.attribute("theme")) {
    const auto index = static_cast<std::size_t>(t.as_int());
    if (index < theme.size()) c = QColor::fromRgb(theme[index]);
  } else if (pugi::xml_attribute ix = node.attribute("indexed")) {
    const auto index = static_cast<std::size_t>(ix.as_int());
    if (index < kIndexed.size()) c = QColor::fromRgb(kIndexed[index]);
  }
  // An absent tint reads as 0, which leaves the colour unchanged.
  if (c.isValid()) c = Tinted(c, node.attribute("tint").as_double());
  return c;
}

// An element without val counts as on, and "0", "false" or "none" as off: <u/> underlines, while
// <u val="none"/> does not.
bool Flag(pugi::xml_node parent, std::string_view name) {
  pugi::xml_node n = Child(parent, name);
  if (!n) return false;
  pugi::xml_attribute val = n.attribute("val");
  if (!val) return true;
  const std::string_view v = val.value();
  return v != "0" && v != "false" && v != "none";
}

CellFormat ReadFont(pugi::xml_node font, const std::vector<QRgb>& theme) {
  CellFormat f;
  const char* name = Child(font, "name").attribute("val").value();
  // A missing name falls back to Calibri, and a missing size to 11 points.
  f.font = QFont(*name ? QString::fromUtf8(name) : QStringLiteral("Calibri"));
  const double size = Child(font, "sz").attribute("val").as_double(11);
  f.font.setPixelSize(std::max(1, PointsToPixels(size)));
  f.font.setBold(Flag(font, "b"));
  f.font.setItalic(Flag(font, "i"));
  f.font.setUnderline(Flag(font, "u"));
  f.font.setStrikeOut(Flag(font, "strike"));
  f.font_color = ReadColor(Child(font, "color"), theme);
  return f;
}

// nullopt means no fill; a pattern becomes one blended colour.
std::optional<QColor> ReadFill(pugi::xml_node fill, const std::vector<QRgb>& theme) {
  pugi::xml_node pattern = Child(fill, "patternFill");
  if (!pattern) {
    // A gradient shows as its first stop.
    if (pugi::xml_node gradient = Child(fill, "gradientFill")) {
      QColor c = ReadColor(Child(Child(gradient, "stop"), "color"), theme);
      if (c.isValid()) return c;
    }
    return std::nullopt;
  }
  const std::string_view type = pattern.attribute("patternType").value();
  if (type.empty() || type == "none") return std::nullopt;
  QColor fg = ReadColor(Child(pattern, "fgColor"), theme);
  // An automatic foreground counts as black and an automatic background as white.
  if (!fg.isValid()) fg = Qt::black;
  if (type == "solid") return fg;
  QColor bg = ReadColor(Child(pattern, "bgColor"), theme);
  if (!bg.isValid()) bg = Qt::white;
  // Patterns show as the blend their dots make.
  double share = 0.5;
  if (type == "gray125") share = 0.125;
  else if (type == "gray0625") share = 0.0625;
  else if (type == "lightGray") share = 0.25;
  else if (type == "darkGray") share = 0.75;
  const auto mix = [share](int a, int b) { return static_cast<int>(a * share + b * (1 - share)); };
  // A gray125 pattern with no fgColor gives no fill; styles parts commonly hold such a bare
  // pattern as their second fill.
  if (type == "gray125" && !Child(pattern, "fgColor")) return std::nullopt;  // the required second fill
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

BorderLine ReadLine(pugi::xml_node side, const std::vector<QRgb>& theme) {
  BorderLine line;
  const std::string_view style = side.attribute("style").value();
  // A missing or "none" style returns the default BorderLine.
  if (style.empty() || style == "none") return line;
  line.width = 1;
  if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot" ||
      style == "slantDashDot")
    line.width = 2;
  else if (style == "thick")
    line.width = 3;
  else if (style == "double") {
    line.width = 3;
    line.double_line = true;
  }
  // DashDotDot is tested before DashDot because the latter is part of it; "ashed" matches both
  // "dashed" and "mediumDashed".
  if (style == "dotted" || style == "hair") line.style = Qt::DotLine;
  else if (style.find("DashDotDot") != std::string_view::npos) line.style = Qt::DashDotDotLine;
  else if (style.find("DashDot") != std::string_view::npos) line.style = Qt::DashDotLine;
  else if (style.find("ashed") != std::string_view::npos) line.style = Qt::DashLine;
  const QColor c = ReadColor(Child(side, "color"), theme);
  // An automatic colour draws black.
  line.color = c.isValid() ? c : QColor(Qt::black);
  return line;
}

HAlign ReadHorizontal(std::string_view v) {
  if (v == "left") return HAlign::Left;
  if (v == "center") return HAlign::Center;
  if (v == "right") return HAlign::Right;
  if (v == "fill") return HAlign::Fill;
  if (v == "justify") return HAlign::Justify;
  if (v == "centerContinuous") return HAlign::CenterContinuous;
  if (v == "distributed") return HAlign::Distributed;
  // A missing or unknown value gives General.
  return HAlign::General;
}

VAlign ReadVertical(std::string_view v) {
  if (v == "top") return VAlign::Top;
  if (v == "center") return VAlign::Center;
  if (v == "justify") return VAlign::Justify;
  if (v == "distributed") return VAlign::Distributed;
  // A missing or unknown value gives Bottom.
  return VAlign::Bottom;
}

}  // namespace

void FormatCache::Clear() {
  book_ = nullptr;
  // Resetting book_ makes the next Get reload for any workbook.
  count_ = -1;
  formats_.clear();
}

const CellFormat& FormatCache::Get(const xlsx::Workbook& book, int xf) {
  // Only a different workbook address or a changed xf count triggers a reload. The reference
  // returned stays valid until the next Load or Clear.
  if (&book != book_ || book.Styles().XfCount() != count_) Load(book);
  if (xf < 0 || xf >= static_cast<int>(formats_.size())) return default_;
  return formats_[static_cast<std::size_t>(xf)];
}

void FormatCache::Load(const xlsx::Workbook& book) {
  book_ = &book;
  count_ = book.Styles().XfCount();
  formats_.clear();
  const std::vector<QRgb> theme = ThemeColors(book);
  // The styles are printed and parsed again, so the formats follow the styles' current state at
  // load time.
  const std::string xml = book.Styles().Print();
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  const pugi::xml_node root = doc.document_element();
  std::vector<CellFormat> fonts;
  for (pugi::xml_node n : Child(root, "fonts").children()) fonts.push_back(ReadFont(n, theme));
  std::vector<std::optional<QColor>> fills;
  for (pugi::xml_node n : Child(root, "fills").children()) fills.push_back(ReadFill(n, theme));
  std::vector<pugi::xml_node> borders;
  for (pugi::xml_node n : Child(root, "borders").children()) borders.push_back(n);

  // The first font sets the default; an empty family becomes Calibri, and with no fonts at all the
  // size is 11 points.
  default_ = fonts.empty() ? CellFormat{} : fonts.front();
  if (default_.font.family().isEmpty()) default_.font = QFont("Calibri");
  if (fonts.empty()) default_.font.setPixelSize(PointsToPixels(11));
  int index = 0;
  for (pugi::xml_node xf : Child(root, "cellXfs").children()) {
    const auto font = static_cast<std::size_t>(xf.attribute("fontId").as_int());
    // A fontId outside the font list uses the default format.
    CellFormat f = font < fonts.size() ? fonts[font] : default_;
    const auto fill = static_cast<std::size_t>(xf.attribute("fillId").as_int());
    if (fill < fills.size()) f.fill = fills[fill];
    const auto border = static_cast<std::size_t>(xf.attribute("borderId").as_int());
    if (border < borders.size()) {
      f.left = ReadLine(Child(borders[border], "left"), theme);
      // Left and right fall back to the start and end elements when they read as no line.
      if (!f.left) f.left = ReadLine(Child(borders[border], "start"), theme);
      f.right = ReadLine(Child(borders[border], "right"), theme);
      if (!f.right) f.right = ReadLine(Child(borders[border], "end"), theme);
      f.top = ReadLine(Child(borders[border], "top"), theme);
      f.bottom = ReadLine(Child(borders[border], "bottom"), theme);
    }
    if (pugi::xml_node a = Child(xf, "alignment")) {
      f.horizontal = ReadHorizontal(a.attribute("horizontal").value());
      f.vertical = ReadVertical(a.attribute("vertical").value());
      const std::string_view wrap = a.attribute("wrapText").value();
      f.wrap = wrap == "1" || wrap == "true";
      f.indent = a.attribute("indent").as_int();
    }
    // The number format code is looked up by the xf's position in cellXfs.
    f.number_format = book.Styles().NumberFormatCode(index);
    formats_.push_back(std::move(f));
    ++index;
  }
  // An empty cellXfs still leaves one format, the default.
  if (formats_.empty()) formats_.push_back(default_);
}

}  // namespace brelix::design

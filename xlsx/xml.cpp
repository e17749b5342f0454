#include "xlsx/xml.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "xlsx/errors.h"

namespace brelix::xlsx {

namespace {

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

constexpr unsigned kPrintFlags = pugi::format_raw | pugi::format_no_declaration;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when text[i..] starts with "_xHHHH", an escape but for its closing "_".
bool EscapeOpensAt(std::string_view text, std::size_t i) {
  return i + 6 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
         IsHex(text[i + 4]) && IsHex(text[i + 5]);
}

// True when text[i..] is "_xHHHH_".
bool IsEscapeAt(std::string_view text, std::size_t i) {
  return EscapeOpensAt(text, i) && i + 6 < text.size() && text[i + 6] == '_';
}

// True when text[i..] is U+FFFE or U+FFFF, which XML cannot carry.
bool IsNonCharacterAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
         static_cast<unsigned char>(text[i + 1]) == 0xBF && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
}

// True when the character at text[i] is written as an _xHHHH_ escape by AppendEscapedText: a
// control character other than tab and line feed, U+FFFE or U+FFFF.
bool WrittenAsEscape(std::string_view text, std::size_t i) {
  if (i >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[i]);
  return c < 0x20 ? c != '\t' && c != '\n' : IsNonCharacterAt(text, i);
}

// True when the "_" at text[i] would be read back as the start of an escape: one stands there
// already, or "_xHHHH" is followed by a character written as an escape, whose leading "_"
// would close it.
bool NeedsEscapedUnderscore(std::string_view text, std::size_t i) {
  return IsEscapeAt(text, i) || (EscapeOpensAt(text, i) && WrittenAsEscape(text, i + 6));
}

void AppendHexEscape(std::string& out, unsigned code) {
  static const char digits[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  out += '_';
}

// The namespaces of spreadsheet parts whose elements the engine writes without a prefix.
bool IsMainNamespace(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
         uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

// Drops the prefix from the elements below node that carry it, not descending into an element
// that declares another default namespace (its unprefixed children are in that one).
void DropPrefix(pugi::xml_node node, std::string_view prefix, std::string_view uri) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':')
      child.set_name(std::string(name.substr(prefix.size() + 1)).c_str());
    const pugi::xml_attribute default_ns = child.attribute("xmlns");
    if (default_ns && std::string_view(default_ns.value()) != uri) continue;
    DropPrefix(child, prefix, uri);
  }
}

// A part written with a prefix for its main namespace (<x:sst xmlns:x="...main">): its
// elements of that namespace lose the prefix and the root declares the namespace as the
// default, so that elements the engine adds or writes unprefixed land in the same namespace.
void UnprefixMainNamespace(pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  const std::string_view name = root.name();
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return;
  const std::string prefix(name.substr(0, colon));
  const std::string uri = root.attribute(("xmlns:" + prefix).c_str()).value();
  if (!IsMainNamespace(uri)) return;
  if (const pugi::xml_attribute d = root.attribute("xmlns"); d && std::string_view(d.value()) != uri) return;
  root.set_name(std::string(name.substr(colon + 1)).c_str());
  DropPrefix(root, prefix, uri);
  if (!root.attribute("xmlns")) root.prepend_attribute("xmlns") = uri.c_str();
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80 or more), or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const auto cont = [&](std::size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  const unsigned c = byte(0), d = byte(1);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const bool second = c == 0xE0 ? (d >= 0xA0 && d <= 0xBF) : c == 0xED ? (d >= 0x80 && d <= 0x9F) : cont(1);
    return second && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const bool second = c == 0xF0 ? (d >= 0x90 && d <= 0xBF) : c == 0xF4 ? (d >= 0x80 && d <= 0x8F) : cont(1);
    return second && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Appends the character at text[i] (a byte of 0x80 or more) and returns how many bytes it took.
// Bytes that are no well-formed UTF-8 (binary data, another encoding) become U+FFFD, so that
// the part stays readable XML; U+FFFE and U+FFFF, which XML cannot carry either, are written as
// _xHHHH_ escapes with escapes, as U+FFFD without.
std::size_t AppendUtf8Sequence(std::string& out, std::string_view text, std::size_t i, bool escapes) {
  const std::size_t n = Utf8SequenceLength(text, i);
  if (n == 0) {
    out += "\xEF\xBF\xBD";
    return 1;
  }
  if (n == 3 && IsNonCharacterAt(text, i)) {
    if (escapes)
      AppendHexEscape(out, 0xFFF0u | static_cast<unsigned char>(text[i + 2]));
    else
      out += "\xEF\xBF\xBD";
    return n;
  }
  out.append(text.substr(i, n));
  return n;
}

[[noreturn]] void DoctypeError(std::string_view file, std::string_view part) {
  throw EXlsxError("Part " + std::string(part) + " of file \"" + std::string(file) +
                   "\" holds a document type declaration (<!DOCTYPE>), which workbook parts never carry; it is "
                   "refused so that no entity it declares is expanded");
}

}  // namespace

void ParseXml(pugi::xml_document& doc, std::string& buffer, std::string_view file, std::string_view part) {
  RefuseDoctype(buffer, file, part);
  // pugixml expands no entity a DOCTYPE declares; parse_doctype keeps the declaration as a node
  // so that one the prolog scan missed (in a part not in UTF-8) is refused too.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  const pugi::xml_parse_result result = doc.load_buffer_inplace(buffer.data(), buffer.size(), options);
  if (!result)
    throw EXlsxError("Malformed XML in part " + std::string(part) + " of file \"" + std::string(file) +
                     "\" at byte offset " + std::to_string(result.offset) + ": " + result.description());
  for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_doctype) DoctypeError(file, part);
  if (!doc.document_element())
    throw EXlsxError("Part " + std::string(part) + " of file \"" + std::string(file) + "\" holds no XML element");
  UnprefixMainNamespace(doc);
}

void RefuseDoctype(std::string_view xml, std::string_view file, std::string_view part) {
  // Before the root element stand only the XML declaration, processing instructions, comments
  // and white space.
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
    const std::string_view rest = xml.substr(at);
    const std::string_view close = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : "";
    if (close.empty()) {
      if (rest.starts_with("<!DOCTYPE")) DoctypeError(file, part);
      return;  // the root element
    }
    at = xml.find(close, at + 2);
    if (at == std::string_view::npos) return;  // malformed: the parser tells
    at += close.size();
  }
}

void AppendEscapedText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '_':
        if (NeedsEscapedUnderscore(text, i)) out += "_x005F";
        out += '_';
        break;
      case '\r': AppendHexEscape(out, c); break;  // a raw one would be read back as a line feed
      default:
        if (c >= 0x80) {
          i += AppendUtf8Sequence(out, text, i, true) - 1;
        } else if (c < 0x20 && c != '\t' && c != '\n') {
          AppendHexEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void AppendEscapedPlain(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;  // a raw one would be read back as a line feed
      default:
        // A character XML cannot carry becomes U+FFFD rather than nothing, so that the text
        // shows where it was.
        if (c >= 0x80)
          i += AppendUtf8Sequence(out, text, i, false) - 1;
        else if (c >= 0x20 || c == '\t' || c == '\n')
          out += static_cast<char>(c);
        else
          out += "\xEF\xBF\xBD";
    }
  }
}

void AppendEscapedAttribute(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // Other control characters cannot appear in XML 1.0. Each becomes U+FFFD rather than
        // nothing, so that a damaged value never turns into another one: a relationship type
        // ".../sty\x17les" is no styles relationship, and must not become one.
        if (c >= 0x20) out += ch;
        else out += "\xEF\xBF\xBD";
    }
  }
}

std::string DecodeEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsEscapeAt(text, i)) {
      unsigned code = 0;
      std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      // Code points are written in UTF-8; a lone surrogate half becomes U+FFFD.
      if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      i += 6;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PrintNode(const pugi::xml_node& node) {
  std::string out;
  StringWriter writer(out);
  node.print(writer, "", kPrintFlags);
  return out;
}

std::string PrintChildren(const pugi::xml_node& node) {
  std::string out;
  StringWriter writer(out);
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) child.print(writer, "", kPrintFlags);
  return out;
}

std::string PrintDocument(const pugi::xml_document& doc) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  StringWriter writer(out);
  for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_declaration) continue;
    child.print(writer, "", kPrintFlags);
  }
  return out;
}

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local_name) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local_name) return child;
  return {};
}

pugi::xml_attribute Attribute(const pugi::xml_node& node, std::string_view local_name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (LocalName(a.name()) == local_name) return a;
  return {};
}

bool XmlBool(const char* value, bool fallback) {
  if (!value || !*value) return fallback;
  return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;  // the format has no infinities or NaN
  if (value == 0) value = 0;             // no "-0"
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace brelix::xlsx

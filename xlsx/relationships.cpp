/*
 * Reads, edits and writes the list of a part's relationships, and maps their targets to package
 * part names and back. Parse fills list_ in document order. Add, Retarget and Remove edit the list
 * and set changed_, and Print serializes it again with escaped attributes. The free functions find
 * or choose the prefix for the relationships namespace. They also convert between targets, which
 * are relative to the source part's folder, and part names, which carry no leading slash.
 */
#include "xlsx/relationships.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "xlsx/xml.h"

namespace brelix::xlsx {

void Relationships::Parse(std::string xml, std::string_view file, std::string_view part) {
  pugi::xml_document doc;
  ParseXml(doc, xml, file, part);
  // Children other than Relationship elements, whatever their prefix, are skipped. A missing
  // attribute reads as an empty string, because pugixml gives "" for an absent attribute.
  for (pugi::xml_node r : doc.document_element().children()) {
    if (LocalName(r.name()) != "Relationship") continue;
    Relationship rel;
    rel.id = r.attribute("Id").value();
    rel.type = r.attribute("Type").value();
    rel.target = r.attribute("Target").value();
    // Any TargetMode other than exactly "External" counts as internal.
    rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
    list_.push_back(std::move(rel));
  }
}

namespace {

constexpr const char* kStrictRelationshipsNamespace = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Whether a namespace prefix can start an attribute name.
bool UsablePrefix(std::string_view prefix) {
  if (prefix.empty()) return false;
  const auto c = static_cast<unsigned char>(prefix.front());
  // The first character must be a letter, an underscore or a non-ASCII byte; later characters may
  // also be digits, hyphens or dots. So ".r" fails and "r2" passes.
  if (!(std::isalpha(c) || c == '_' || c >= 0x80)) return false;
  return std::all_of(prefix.begin(), prefix.end(), [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return std::isalnum(u) || u == '_' || u == '-' || u == '.' || u >= 0x80;
  });
}

}  // namespace

std::string DeclaredRelationshipPrefix(const pugi::xml_node& element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n = a.name();
    // The first declaration in attribute order that binds a usable prefix to either namespace
    // wins.
    if (n.starts_with("xmlns:") && UsablePrefix(n.substr(6)) &&
        (std::strcmp(a.value(), kRelationshipsNamespace) == 0 ||
         std::strcmp(a.value(), kStrictRelationshipsNamespace) == 0))
      return std::string(n.substr(6));
  }
  return {};
}

std::string FreeRelationshipPrefix(const std::function<bool(const std::string& prefix)>& declared) {
  std::string prefix = "r";
  // For example, with r and r2 declared the loop returns "r3".
  for (int n = 2; declared(prefix); ++n) prefix = "r" + std::to_string(n);
  return prefix;
}

const Relationship* Relationships::FindById(std::string_view id) const {
  for (const Relationship& r : list_)
    if (r.id == id) return &r;
  return nullptr;
}

const Relationship* Relationships::FindByType(std::string_view suffix) const {
  // Only the tail of the type is compared, so "/styles" matches ".../relationships/styles". An
  // empty suffix matches the first entry.
  for (const Relationship& r : list_)
    if (r.type.size() >= suffix.size() && std::string_view(r.type).substr(r.type.size() - suffix.size()) == suffix)
      return &r;
  return nullptr;
}

std::string Relationships::Add(std::string_view type_suffix, std::string_view target, bool external) {
  std::set<std::string> ids;
  for (const Relationship& r : list_) ids.insert(r.id);
  std::string id;
  // The search starts one past the count, so rId1 to rId3 give rId4 at once. Ids already taken
  // push the number higher until one is free.
  for (std::size_t n = list_.size() + 1;; ++n) {
    id = "rId" + std::to_string(n);
    if (!ids.count(id)) break;
  }
  // The type always gets the transitional prefix, even in a part whose other types are strict.
  list_.push_back({id, std::string(rel_type::kPrefix) + std::string(type_suffix), std::string(target), external});
  changed_ = true;
  return id;
}

void Relationships::Retarget(const Relationship& rel, std::string target) {
  for (Relationship& r : list_)
    if (&r == &rel) {
      r.target = std::move(target);
      // A retargeted relationship always becomes internal. A rel that is not an element of list_,
      // compared by address, leaves the list unchanged and raises no error.
      r.external = false;
      changed_ = true;
      return;
    }
}

void Relationships::Remove(const Relationship& rel) {
  for (auto it = list_.begin(); it != list_.end(); ++it)
    if (&*it == &rel) {
      // Erasing shifts the later entries, so pointers from FindById, FindByType or List that
      // pointed at them no longer point at the same relationships.
      list_.erase(it);
      changed_ = true;
      return;
    }
}

std::string Relationships::Print() const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Relationship& r : list_) {
    out += "<Relationship Id=\"";
    AppendEscapedAttribute(out, r.id);
    out += "\" Type=\"";
    AppendEscapedAttribute(out, r.type);
    out += "\" Target=\"";
    AppendEscapedAttribute(out, r.target);
    out += r.external ? "\" TargetMode=\"External\"/>" : "\"/>";
  }
  out += "</Relationships>";
  return out;
}

std::string RelsPartOf(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

std::string ResolveTarget(std::string_view source_part, std::string_view target) {
  std::vector<std::string> segments;
  auto push_path = [&segments](std::string_view path) {
    std::size_t start = 0;
    // Using <= also reads the segment after the last slash, or the whole path when there is no
    // slash. Empty segments from "//" or a trailing slash are dropped.
    while (start <= path.size()) {
      const auto end = std::min(path.find('/', start), path.size());
      const std::string_view seg = path.substr(start, end - start);
      if (seg == "..") {
        // A ".." at the top is ignored: from "xl/a.xml", "../../x" pops "xl", ignores the second
        // "..", and gives "x".
        if (!segments.empty()) segments.pop_back();
      } else if (!seg.empty() && seg != ".") {
        segments.emplace_back(seg);
      }
      start = end + 1;
    }
  };
  // For an absolute target such as "/xl/x.xml" the source folder is skipped, and its empty first
  // segment is dropped, giving "xl/x.xml".
  if (target.empty() || target.front() != '/') {
    const auto slash = source_part.rfind('/');
    if (slash != std::string_view::npos) push_path(source_part.substr(0, slash));
  }
  push_path(target);
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

std::string RelativeTarget(std::string_view source_part, std::string_view target_part) {
  const auto slash = source_part.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "" : std::string(source_part.substr(0, slash + 1));
  // Only parts in the source folder or below it get a relative target. From "xl/workbook.xml",
  // "xl/worksheets/sheet1.xml" gives "worksheets/sheet1.xml", while "docProps/app.xml" gives
  // "/docProps/app.xml". A source at the package root always gets an absolute target.
  if (!folder.empty() && target_part.substr(0, folder.size()) == folder) return std::string(target_part.substr(folder.size()));
  return "/" + std::string(target_part);
}

}  // namespace brelix::xlsx

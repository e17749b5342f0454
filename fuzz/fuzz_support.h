#pragma once
// What the fuzz targets share: the check of an invariant, a private folder for the files a
// target writes, and the package description that the xlsx targets read.
//
// A target calls FUZZ_CHECK for each invariant of its parser: a broken one prints what broke and
// aborts, so that libFuzzer keeps the input as a crash. The errors a parser is documented to raise
// are caught by the target; any other exception escapes and ends the run as a crash as well.
//
// Package description: an xlsx package as text, one part after the other, each introduced by a
// line "==> name" (the first at the very start of the input); a part's content is every byte up
// to the next such line. fuzz/make_corpus.py writes the fixtures' workbooks in this form; the
// targets zip it (stored, with correct CRCs), so that the fuzzer mutates the XML of the parts
// and not the zip structure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelix::fuzz {

[[noreturn]] inline void Broken(const char* condition, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "\n*** broken invariant at %s:%d: %s\n%s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                 \
    if (!(condition)) ::brelix::fuzz::Broken(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

//! Shows a text in a message: printable ASCII as it is, other bytes as \xNN.
inline std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

//! A folder of this process for the files a target writes, removed at exit.
inline const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brelix-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static struct Remover {
      std::filesystem::path dir;
      ~Remover() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } remover{pattern};
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline std::filesystem::path WriteFile(const std::string& name, std::string_view content) {
  const std::filesystem::path file = WorkDir() / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) {
    std::perror("write");
    std::abort();
  }
  return file;
}

struct Part {
  std::string name;
  std::string_view content;
};

//! The parts of a package description (see above); empty when the text has none.
inline std::vector<Part> ParsePackage(std::string_view text) {
  constexpr std::string_view kMarker = "==> ";
  std::vector<Part> parts;
  if (text.substr(0, kMarker.size()) != kMarker) return parts;
  std::size_t pos = 0;
  while (pos != std::string_view::npos) {
    const std::size_t name_start = pos + kMarker.size();
    const std::size_t line_end = text.find('\n', name_start);
    if (line_end == std::string_view::npos) break;
    const std::size_t next = text.find("\n==> ", line_end);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    Part part{std::string(text.substr(name_start, line_end - name_start)), text.substr(line_end + 1, end - line_end - 1)};
    if (!part.name.empty()) parts.push_back(std::move(part));
    pos = next == std::string_view::npos ? next : next + 1;
  }
  return parts;
}

//! Zips the parts into file (stored, each name once); false when libzip cannot write it.
bool WritePackage(const std::filesystem::path& file, const std::vector<Part>& parts);

}  // namespace brelix::fuzz

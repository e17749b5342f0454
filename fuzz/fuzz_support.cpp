/*
 * Builds a zip archive from package parts, storing each part uncompressed under its name and
 * skipping any part libzip will not add.
 */
#include "fuzz/fuzz_support.h"

#include <zip.h>

namespace brelix::fuzz {

bool WritePackage(const std::filesystem::path& file, const std::vector<Part>& parts) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::fprintf(stderr, "zip_open: %d\n", error);
    std::abort();
  }
  bool ok = true;
  for (const Part& part : parts) {
    // libzip reads this buffer only at zip_close and does not free it, so each part's content must
    // outlive the close.
    zip_source_t* source = zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
    if (!source) std::abort();
    const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      continue;  // a duplicate or an unusable name: left out
    }
    // Stored, not deflated, so the fuzzed XML sits in the file as written.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is only written here; on failure, discard releases it without leaving a file.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    ok = false;
  }
  return ok;
}

}  // namespace brelix::fuzz

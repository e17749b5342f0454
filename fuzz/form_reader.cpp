// Reading a form into components: a form that reads is written by the form writer, and that text
// reads back to components that write the same text again (an equal tree). Reading refuses a form
// with EFormFileError only. Ancestor forms of "inherited" roots are looked for in the target's
// own folder, where there are none.

#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"

namespace {

using namespace brelix::platform;

FormLoadOptions Options() {
  FormLoadOptions options;
  options.ancestor_file = [](const std::string& class_name, const std::filesystem::path&) {
    return brelix::fuzz::WorkDir() / ("no-ancestor-" + std::to_string(class_name.size()) + ".form");
  };
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brelix::fuzz::Shown;
  static const FormLoadOptions options = Options();
  static const std::filesystem::path file = brelix::fuzz::WorkDir() / "fuzz.form";
  std::unique_ptr<Component> root;
  try {
    root = LoadFormText(brelix::fuzz::AsText(data, size), file, options);
  } catch (const EFormFileError&) {
    return 0;
  }
  std::string written;
  try {
    written = WriteForm(*root);
  } catch (const EFormFileError&) {
    return 0;  // read, but with a value that has no text form
  }
  std::unique_ptr<Component> again;
  try {
    again = LoadFormText(written, file, options);
  } catch (const EFormFileError& e) {
    FUZZ_CHECK(false, std::string("the written form does not read: ") + e.what() + "\n" + Shown(written));
  }
  const std::string rewritten = WriteForm(*again);
  FUZZ_CHECK(rewritten == written, "the written form reads to another tree:\n" + Shown(written) + "\n---\n" +
                                       Shown(rewritten));
  return 0;
}

// The form-file syntax: a text ParseForm accepts is printed by PrintForm to a text that parses to
// an equal tree (positions aside), and printing that tree gives the same text again. PrintForm may
// refuse a tree that has no text form (EFormFileError), never anything else.

#include "fuzz/fuzz_support.h"
#include "platform/form_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brelix::platform;
  using brelix::fuzz::Shown;
  const std::string_view text = brelix::fuzz::AsText(data, size);
  FormObject tree;
  try {
    tree = ParseForm(text, "fuzz.form");
  } catch (const EFormFileError&) {
    return 0;
  }
  std::string printed;
  try {
    printed = PrintForm(tree);
  } catch (const EFormFileError&) {
    return 0;  // a tree without a text form (a string that is no UTF-8, ...)
  }
  FormObject again;
  try {
    again = ParseForm(printed, "printed.form");
  } catch (const EFormFileError& e) {
    FUZZ_CHECK(false, std::string("the printed form does not parse: ") + e.what() + "\n" + Shown(printed));
  }
  FUZZ_CHECK(SameFormObject(tree, again), "the printed form parses to another tree:\n" + Shown(printed));
  const std::string reprinted = PrintForm(again);
  FUZZ_CHECK(reprinted == printed, "printing the printed form's tree gives another text:\n" + Shown(printed) +
                                       "\n---\n" + Shown(reprinted));
  return 0;
}

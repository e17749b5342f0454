#pragma once
// A progress display for the examples: the progress window's caption, status and row count as a
// line on standard error whenever they change. Nobody can cancel the run from here.

#include <iostream>
#include <string>

#include "runtime/BrelixSpl.h"

class StderrProgress : public brelix::TBrelixSplDisplay {
 public:
  void Show(const brelix::TBrelixSplTexts& texts) override {
    std::cerr << texts.caption << ": " << texts.status << ", " << texts.done << "\n";
  }
  bool Ask(const std::string&) override { return false; }
  brelix::TBrelixSplRequest ProcessMessages() override { return brelix::TBrelixSplRequest::None; }
  void Close() override {}
};

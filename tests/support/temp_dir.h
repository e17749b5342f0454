/*
 * Gives each test its own new folder under the system temp directory, made in SetUp and deleted
 * with everything in it in TearDown; Path names files inside it.
 */
#pragma once
// A fresh folder for each test, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace brelix::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "brelix-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the folder it made;
    // if it fails, the test stops before dir_ is set.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  std::filesystem::path dir_;
};

}  // namespace brelix::testing

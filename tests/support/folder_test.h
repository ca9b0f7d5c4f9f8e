#pragma once

// A test with a fresh folder of its own for the files a run makes, removed
// after it.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"

namespace textdemo::testing {

class FolderTest : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A file's name in the folder.
    std::string In(const std::string& name) const { return (dir / name).string(); }

    const std::filesystem::path dir = EmptyFolder(".d");
};

} // namespace textdemo::testing

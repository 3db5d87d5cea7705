#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "page_harness.h"

// The page-model contract: the same cases against every page implementation. A binary
// instantiates it with its harness:
//   INSTANTIATE_TEST_SUITE_P(Memory, PageContract, testing::Values(&MakeMemoryHarness));
using PageHarnessFactory = std::unique_ptr<PageHarness> (*)();

class PageContract : public testing::TestWithParam<PageHarnessFactory> {
 protected:
  void SetUp() override { page = GetParam()(); }
  void TearDown() override { page.reset(); }
  std::unique_ptr<PageHarness> page;
};

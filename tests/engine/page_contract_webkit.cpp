// The page-model contract against WebKitGTK.
#include "page_contract.h"
#include "webkit_harness.h"

#include <string>

INSTANTIATE_TEST_SUITE_P(WebKit, PageContract, testing::Values(&MakeWebKitHarness),
                         [](const testing::TestParamInfo<PageHarnessFactory>&) {
                           // There is one parameter value, so a constant suffix cannot make two
                           // test names of this instantiation clash.
                           return std::string("Engine");
                         });

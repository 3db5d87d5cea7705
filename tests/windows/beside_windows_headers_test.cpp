// A Windows front end includes the system's headers and the core's in one file. Their
// macros (DeleteFile, StrToInt, GetMessage...) would silently rename a core function in
// such a file and its calls would no longer reach the core: each call below must link.
#include <windows.h>
// The rest need windows.h first.
#include <commctrl.h>
#include <exdisp.h>
#include <mshtml.h>
#include <oaidl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include "app/form14.h"
#include "browser/compose_form.h"
#include "browser/page_model.h"
#include "browser/web_browser.h"
#include "files/counter_text.h"
#include "files/errors.h"
#include "files/text_list.h"
#include "files/working_files.h"
#include "text/code_page.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/timer.h"

#include <gtest/gtest.h>

namespace {

TEST(BesideTheWindowsHeaders, CoreNamesStillReachTheCore) {
  EXPECT_EQ(ReadCounterText("$1F"), 31);
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_FALSE(FileExists("no such file"));
  DeleteWorkingFile("no such file");
  EXPECT_NE(FullPathName(kStopFile), kStopFile);
  EXPECT_EQ(code_page::Length(code_page::FromUtf8("Твиты")), 5u);

  TStringList list;
  list.SetText("a\rb");
  EXPECT_EQ(list.Count(), 2);

  // COM's IDispatch and the page model's stand side by side.
  const ole::OleVariant value;
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(sizeof(::IDispatch*), sizeof(void*));
}

}  // namespace

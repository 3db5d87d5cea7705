// The trim of the system's error texts, on every system alike: the texts of both systems,
// as their calls give them, against the words a file message ends with.
#include "files/working_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemReason, TrimsWhatEitherSystemEndsItsTextWith) {
  struct Case {
    const char* system;
    std::string text;
    std::string reason;
  } cases[] = {
      // FormatMessage: a full stop, then CR LF.
      {"Windows", "The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Windows", "Access is denied.\r\n", "Access is denied"},
      {"Windows", "There is not enough space on the disk.\r\n",
       "There is not enough space on the disk"},
      // The same in Russian, in Windows-1251: the letters above 0x7F stay.
      {"Windows",
       "\xcd\xe5 \xf3\xe4\xe0\xe5\xf2\xf1\xff \xed\xe0\xe9\xf2\xe8 \xf3\xea\xe0\xe7\xe0\xed\xed\xfb"
       "\xe9 \xf4\xe0\xe9\xeb.\r\n",
       "\xcd\xe5 \xf3\xe4\xe0\xe5\xf2\xf1\xff \xed\xe0\xe9\xf2\xe8 \xf3\xea\xe0\xe7\xe0\xed\xed\xfb"
       "\xe9 \xf4\xe0\xe9\xeb"},
      // A stop inside the text stays; only the end is trimmed.
      {"Windows", "The file name is too long. \r\n", "The file name is too long"},
      {"Windows", "Unknown error 0x8007.0002.\r\n", "Unknown error 0x8007.0002"},
      // strerror: nothing to trim.
      {"POSIX", "No such file or directory", "No such file or directory"},
      {"POSIX", "Permission denied", "Permission denied"},
      {"POSIX", "Is a directory", "Is a directory"},
      {"POSIX", "Read-only file system", "Read-only file system"},
      {"POSIX", "Unknown error 4242", "Unknown error 4242"},
      // In Russian, in UTF-8.
      {"POSIX",
       "\xd0\x9d\xd0\xb5\xd1\x82 \xd1\x82\xd0\xb0\xd0\xba\xd0\xbe\xd0\xb3\xd0\xbe "
       "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\xd0\xb0",
       "\xd0\x9d\xd0\xb5\xd1\x82 \xd1\x82\xd0\xb0\xd0\xba\xd0\xbe\xd0\xb3\xd0\xbe "
       "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\xd0\xb0"},
      // Tabs, a DEL and stray control characters at the end go as well.
      {"either", "Stream write error.\t\x7f\n", "Stream write error"},
      {"either", "... \r\n", ""},
      {"either", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSystemText(c.text), c.reason) << c.system << ": " << c.text;
  }
}

}  // namespace

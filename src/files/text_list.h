#pragma once

#include <string>
#include <vector>

// An ordered list of lines of code-page bytes, loaded from and saved to a whole file.
// Splitting: CR LF, a lone LF and a lone CR each end one line (LF CR is two line ends); a
// line end at the very end adds no empty line; a NUL byte ends the text. Joining: every
// line, the last one too, is followed by CR LF.
class TStringList {
 public:
  // Only a regular file is read. Fails with EFOpenError; the list is then unchanged.
  void LoadFromFile(const std::string& fileName);
  // Crash-safe wherever a temporary file can be made beside the target: the old content
  // stays whole on any failure; elsewhere the file is written in place. Fails with
  // EFCreateError (the target may not be written: read-only, no regular file) or
  // EWriteError (the data could not be written).
  void SaveToFile(const std::string& fileName) const;

  std::string Text() const;
  void SetText(const std::string& text);
  int Count() const { return static_cast<int>(lines_.size()); }
  // Fails with EStringListError "List index out of bounds (%d)".
  std::string Strings(int index) const;

 private:
  // The lines are spans of one buffer, so that a large list costs one allocation, not
  // one a line.
  struct Line {
    std::size_t offset;
    std::size_t size;
  };
  void Split();

  std::string buffer_;
  std::vector<Line> lines_;
  // The buffer is exactly the joined text: every line followed by CR LF, nothing else.
  bool joined_ = true;
};

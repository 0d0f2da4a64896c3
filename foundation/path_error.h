#pragma once

#include <exception>

namespace tessary {

// The failure to read an item's file number. It has no text of its own: what() gives the generic
// description of the case.
class PathError : public std::exception {
 public:
  enum class Case { couldNotReadSystemFileId };

  explicit PathError(Case errorCase) : case_(errorCase) {}

  static PathError couldNotReadSystemFileId() { return PathError(Case::couldNotReadSystemFileId); }

  Case errorCase() const { return case_; }
  const char* what() const noexcept override;

  friend bool operator==(const PathError& a, const PathError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace tessary

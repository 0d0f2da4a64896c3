#include "store/free_name_search.h"

#include <algorithm>

#include "foundation/next_copy_name.h"
#include "foundation/unicode_text.h"

namespace tessary::store {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The longest common prefix, never ending inside a UTF-8 sequence.
std::string commonPrefix(const std::string& a, const std::string& b) {
  std::size_t length = 0;
  const std::size_t limit = std::min(a.size(), b.size());
  while (length < limit && a[length] == b[length]) ++length;
  while (length > 0 && length < a.size() && (static_cast<unsigned char>(a[length]) & 0xC0) == 0x80) --length;
  return a.substr(0, length);
}

}  // namespace

FreeNameSearch::FreeNameSearch(FetchTakenNames fetchTakenNames, NameTaken alsoTaken)
    : fetchTakenNames_(std::move(fetchTakenNames)), alsoTaken_(std::move(alsoTaken)) {}

std::string FreeNameSearch::firstFreeName(const std::string& wanted) {
  // Cutting before the extension's dot keeps the folded prefix a prefix of the folded name: no
  // character combines with a following dot.
  fetch(caseFoldedText(deletingPathExtension(wanted)));
  std::string candidate = wanted;
  while (true) {
    const std::string folded = caseFoldedText(candidate);
    // A row equal to the candidate has the candidate's folded form; it was fetched when that form
    // starts with the fetched prefix.
    if (!startsWith(folded, coveredPrefix_)) fetch(commonPrefix(coveredPrefix_, folded));
    if (!isTaken(candidate)) return candidate;
    candidate = nextCopyName(candidate);
  }
}

void FreeNameSearch::fetch(const std::string& foldedPrefix) {
  auto names = fetchTakenNames_(foldedPrefix);
  canonicalTakenNames_.clear();
  canonicalTakenNames_.reserve(names.size());
  for (const auto& name : names) canonicalTakenNames_.push_back(canonicalText(name));
  std::sort(canonicalTakenNames_.begin(), canonicalTakenNames_.end());
  coveredPrefix_ = foldedPrefix;
}

bool FreeNameSearch::isTaken(const std::string& candidate) const {
  // Exact and case-sensitive, with canonically equivalent forms equal.
  if (std::binary_search(canonicalTakenNames_.begin(), canonicalTakenNames_.end(), canonicalText(candidate))) {
    return true;
  }
  return alsoTaken_ && alsoTaken_(candidate);
}

}  // namespace tessary::store

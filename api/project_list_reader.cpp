#include "api/project_list_reader.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "api/project_list_fast_reader.h"
#include "api/safe_relative_path.h"

namespace tessary::Api::Projects::Models {
namespace {

using Document = nlohmann::json;
using Event = Document::parse_event_t;

// Where the parser is: the items of the root object's "projects" array are made into models and
// dropped from the document as they end; everything else stays in it.
class ProjectItems {
 public:
  bool take(int depth, Event event, Document& parsed) {
    if (depth == 0 && event == Event::object_start) rootIsObject_ = true;
    if (!rootIsObject_) return true;
    if (depth == 1 && event == Event::key) {
      isProjectsKey_ = parsed == "projects";
      // A later "projects" replaces what an earlier one gave, as in the document.
      if (isProjectsKey_) {
        list_ = {};
        failure_ = nullptr;
      }
      inProjects_ = false;
    }
    if (depth == 1 && event == Event::array_start) inProjects_ = isProjectsKey_;
    if (depth == 1 && event == Event::array_end) inProjects_ = false;
    if (!inProjects_ || depth != 2) return true;
    if (event == Event::object_end || event == Event::array_end || event == Event::value) {
      if (!parsed.is_null()) add(parsed);
      return false;
    }
    return true;
  }

  // The list the document reader gives for `root`, what is left of the document; its failure when
  // it throws one.
  ProjectList listFor(const Document& root) {
    const auto projects = root.is_object() ? root.find("projects") : root.end();
    // Without a "projects" array, nothing was taken out: the document reader's own failure.
    if (!rootIsObject_ || projects == root.end() || !projects->is_array()) return root.get<ProjectList>();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(list_);
  }

 private:
  // The document reader stops at the first project that does not fit; the later ones are read only
  // as text.
  void add(Document& item) {
    if (failure_) return;
    try {
      std::string longName;
      if (item.is_object()) {
        const auto name = item.find("name");
        if (name != item.end() && name->is_string() && name->get_ref<const std::string&>().size() > kMaxNameBytes) {
          // Moved out, not copied: it may be hundreds of megabytes. Any other fault of the project
          // is found as before, with an empty name in its place.
          longName = std::move(name->get_ref<std::string&>());
          *name = std::string();
        }
      }
      Project project = item.get<Project>();
      if (longName.empty()) {
        list_.projects.push_back(std::move(project));
      } else {
        list_.refused.push_back(RefusedItem::of(project.projectId, longName));
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  bool rootIsObject_ = false;
  bool isProjectsKey_ = false;
  bool inProjects_ = false;
  ProjectList list_;
  std::exception_ptr failure_;
};

ProjectList readProjectByProject(std::string_view body) {
  ProjectItems items;
  const Document root = Document::parse(
      body, [&](int depth, Event event, Document& parsed) { return items.take(depth, event, parsed); });
  return items.listFor(root);
}

// Whether simdjson's document, whose size follows the number of values, takes less than nlohmann's
// lexer, which holds the longest text twice more: when the body's objects are 1 KiB each or more.
bool hasFewLargeItems(std::string_view body) {
  constexpr std::size_t kLargeItemBytes = 1024;
  const auto objects = static_cast<std::size_t>(std::count(body.begin(), body.end(), '{'));
  return body.size() / std::max<std::size_t>(objects, 1) >= kLargeItemBytes;
}

}  // namespace

ProjectList readProjectList(std::string_view body) {
  if (hasFewLargeItems(body)) {
    if (auto list = readWellFormedProjectList(body)) return std::move(*list);
  }
  return readProjectByProject(body);
}

ProjectList readTakenProjectList(std::string&& body) {
  std::string taken = std::move(body);
  const std::string_view text = taken;
  if (hasFewLargeItems(text)) {
    if (auto list = readWellFormedProjectList(text, taken.capacity(), [&] { std::string().swap(taken); })) {
      return std::move(*list);
    }
  }
  return readProjectByProject(text);
}

}  // namespace tessary::Api::Projects::Models

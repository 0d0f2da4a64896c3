#include "api/project_list_fast_reader.h"

#include <simdjson.h>

#include <array>
#include <utility>

#include "api/api_date.h"
#include "api/safe_relative_path.h"
#include "api/simdjson_fields.h"

namespace tessary::Api::Projects::Models {
namespace {

using simdjson::dom::element;
using Type = simdjson::dom::element_type;
using SimdjsonFields::readList;
using SimdjsonFields::readModels;
using SimdjsonFields::readText;
using SimdjsonFields::valuesOf;

bool readTexts(const std::optional<element>& value, std::vector<std::string>& target) {
  return readList(value, [&](element item) {
    std::string text;
    if (!readText(item, text)) return false;
    target.push_back(std::move(text));
    return true;
  });
}

// Whether the item fits the model; a name longer than a folder's is not copied, only the project
// noted in `refused`.
bool readProject(element value, Project& project, std::optional<RefusedItem>& refused) {
  if (value.type() != Type::OBJECT) return false;
  const auto [projectId, name, lastUpdateDate, userPermissions, tags, genres, isClosed] =
      valuesOf<7>(value, {"projectId", "name", "lastUpdateDate", "userPermissions", "tags", "genres", "isClosed"});
  std::string dateText;
  std::string_view nameText;
  if (!readText(projectId, project.projectId) || !name || name->get(nameText) != simdjson::SUCCESS ||
      !readText(lastUpdateDate, dateText)) {
    return false;
  }
  const auto date = parseApiDate(dateText);
  if (!date) return false;
  project.lastUpdateDate = *date;
  if (userPermissions && !userPermissions->is_null()) {
    simdjson::dom::array array;
    if (userPermissions->get(array) != simdjson::SUCCESS) return false;
    auto& permissions = project.userPermissions.emplace();
    for (const auto item : array) {
      if (item.is_null()) {
        permissions.emplace_back();
      } else if (std::string text; readText(item, text)) {
        permissions.emplace_back(std::move(text));
      } else {
        return false;
      }
    }
  }
  if (!readTexts(tags, project.tags) || !readTexts(genres, project.genres)) return false;
  bool closed = false;
  if (!isClosed || isClosed->get(closed) != simdjson::SUCCESS) return false;
  project.isClosed = closed;
  // A project's name is one folder's name: a "/" in it is mapped, not a separator.
  if (nameText.size() <= kMaxNameBytes) {
    project.name.assign(nameText);
  } else {
    refused = RefusedItem::of(project.projectId, nameText);
  }
  return true;
}

}  // namespace

std::optional<ProjectList> readWellFormedProjectList(std::string_view body, std::size_t readable,
                                                     const std::function<void()>& releaseBody) {
  if (body.find("\\u") != std::string_view::npos) return std::nullopt;
  simdjson::dom::parser parser;
  element root;
  const bool padded = readable >= body.size() + simdjson::SIMDJSON_PADDING;
  if (parser.parse(body.data(), body.size(), !padded).get(root) != simdjson::SUCCESS || root.type() != Type::OBJECT) {
    return std::nullopt;
  }
  const auto [projects] = valuesOf<1>(root, {"projects"});
  if (releaseBody) {
    // The document holds its own copy of every text: once every item is known to fit, the body is
    // freed before the models are made. A body that does not fit is read again by the document
    // reader, which needs it.
    Project probe;
    std::optional<RefusedItem> refused;
    if (!readList(projects, [&](element item) {
          probe = {};
          return readProject(item, probe, refused);
        })) {
      return std::nullopt;
    }
    releaseBody();
  }
  ProjectList list;
  const bool read = readModels(projects, readProject, list.projects, list.refused);
  if (!read) return std::nullopt;
  return list;
}

}  // namespace tessary::Api::Projects::Models

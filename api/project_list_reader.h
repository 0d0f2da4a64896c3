#pragma once

#include <string_view>

#include "api/project.h"

namespace tessary::Api::Projects::Models {

// Reads a project list body into the models with the results and exceptions of the document
// reader, `nlohmann::json::parse(body).get<ProjectList>()`, in every case, without holding the whole
// document: each project's part of it is made into its model as soon as it is read, and dropped.
// nlohmann's document of a list takes about ten times the body's size; this, with the models, under
// three. A name longer than a folder's is moved out of its part, not copied.
ProjectList readProjectList(std::string_view body);

}  // namespace tessary::Api::Projects::Models

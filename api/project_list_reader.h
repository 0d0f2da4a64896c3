#pragma once

#include <string>
#include <string_view>

#include "api/project.h"

namespace tessary::Api::Projects::Models {

// Reads a project list body into the models with the results and exceptions of the document
// reader, `nlohmann::json::parse(body).get<ProjectList>()`, in every case, without its whole
// document (about ten times the body's size). Of two readers, the one whose working memory is the
// smaller for the body's shape: for a body of many small projects, nlohmann's parser with each
// project made into its model and dropped as soon as it ends (simdjson's document takes about three
// times such a body); for a body of few, large projects (a name of many megabytes, which nlohmann's
// lexer holds twice more), simdjson (project_list_fast_reader.h). A name longer than a folder's is
// never copied.
ProjectList readProjectList(std::string_view body);

// The same for a body handed over: simdjson reads it where it lies when the string has room for its
// padding, and frees it before the models are made.
ProjectList readTakenProjectList(std::string&& body);

}  // namespace tessary::Api::Projects::Models

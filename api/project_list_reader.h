#pragma once

#include <string>
#include <string_view>

#include "api/project.h"

namespace tessary::Api::Projects::Models {

// Reads a project list body into the models. A body that is valid JSON and fits the model whole (and
// holds no "\u" escape, whose surrogate rules the two parsers need not share) is read with simdjson;
// any other with the document reader, `nlohmann::json::parse(body).get<ProjectList>()`, whose results
// and exceptions these are in every case. A document of nlohmann's takes about ten times the body's
// size; simdjson's, with the models, about three.
ProjectList readProjectList(std::string_view body);

// The same for a body handed over: read where it lies when the string has room for simdjson's
// padding after it, and freed once the document is read and known to fit the model, before the
// models are made.
ProjectList readTakenProjectList(std::string&& body);

}  // namespace tessary::Api::Projects::Models

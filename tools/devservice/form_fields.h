#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tessary::devservice {

// The fields of an application/x-www-form-urlencoded body, decoded ("+" is a blank). A name given
// twice keeps its first value; a field with a malformed escape is left out.
std::map<std::string, std::string> decodeFormFields(std::string_view body);

// `text` with every byte but letters, digits and "-._~" percent-encoded: one query value.
std::string percentEncodeQueryValue(std::string_view text);

}  // namespace tessary::devservice

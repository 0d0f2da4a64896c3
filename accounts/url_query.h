#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::identity {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") percent-encoded, so the
// text is one value of a query or a form body whatever it holds.
std::string percentEncode(std::string_view text);

// "name=value&..." with names and values percent-encoded: a URL's query, or an
// application/x-www-form-urlencoded body.
std::string encodeQuery(const QueryItems& items);

// The items of a query or form body, decoded ("+" is a blank). A name given twice keeps its first
// value. Items that are not valid percent-encoding are left out.
std::map<std::string, std::string> decodeQuery(std::string_view query);

}  // namespace tessary::identity

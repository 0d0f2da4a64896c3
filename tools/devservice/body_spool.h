#pragma once

#include <httplib.h>

#include "tools/devservice/stored_file.h"

namespace tessary::devservice {

// Reads a request's body as the bytes that crossed the wire (a multipart body too, boundaries and
// all) into `into`, piece by piece as they arrive. False when the body did not come whole or could
// not be written; the server has then set the status that says why, unless the write failed.
bool spoolBody(const httplib::Request& request, const httplib::ContentReader& reader,
               StoredFileWriter& into);

}  // namespace tessary::devservice

#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>

#include "tools/devservice/answer.h"

namespace tessary::devservice {

// Writes at most `length` bytes of an answer's body, from `offset`, to the sink; false when the
// sink or the stored file failed.
using BodyWriter = std::function<bool(std::size_t offset, std::size_t length, httplib::DataSink& sink)>;

// The length of the body: the stored file's, or the text's.
std::size_t bodySize(const Answer& answer);

// Streams the stored file a piece at a time, or writes from the text.
BodyWriter bodyWriter(const Answer& answer);

// `write`, but the last byte of the body of `size` bytes goes out changed: a body of the right
// length whose bytes are not the stored ones.
BodyWriter garbledLastByte(BodyWriter write, std::size_t size);

}  // namespace tessary::devservice

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "api/download_error.h"
#include "foundation/clock.h"
#include "foundation/file_flusher.h"
#include "platform/http/http_client.h"

namespace tessary::Api::Download {

// What the final step does with an item that lies at the destination.
enum class ExistingItem {
  replace,  // the new file takes its place
  keep,     // the download fails and the item stays
};

// A file as a listing of the folder saw it: the one file a download may replace.
struct ListedFile {
  // Its file number in decimal, as systemFileId gives it.
  std::string systemFileId;
  std::uint64_t size = 0;
  // To the nanosecond.
  Clock::WallTime lastModificationDate;
};

// When a download goes on the wire, and how it ends once its bytes have arrived.
struct Finish {
  // Called right before the request goes out, once the temporary file is made: the network's part
  // starts.
  std::function<void()> transferStarts;
  // Called once the whole body lies in the temporary file, before the file is flushed to disk and
  // moved into place: the network's part is done. Not called when the transfer fails, nor when the
  // bytes are not the expected ones.
  std::function<void()> bytesArrived;
  // Where the file is flushed; without one it is flushed with a plain fsync.
  FileFlusher* flushes = nullptr;
  // The SHA-256 digest of the bytes the file must hold, as 64 lowercase hexadecimal digits. The
  // bytes are hashed as they are written, and a file whose bytes differ (a body cut short under a
  // short length, other bytes) takes nobody's place: the download fails with ContentMismatchError.
  // Empty: any bytes are taken.
  std::string expectedSha256;
};

// Fetches `source`, a file address the API handed out, with a plain GET (none of the API's
// headers, redirects followed, http and https only) and puts the file at `destination` in one
// step, replacing what was there. The bytes go to a temporary file with a hidden name beside the
// destination, on its volume, so memory does not grow with the file and no partial file ever lies
// under the destination's name; the temporary file is moved into place, or removed when the download
// fails, and a failed download leaves the destination as it was. The temporary file is flushed to
// disk before it takes the destination's name, so that a power loss never leaves a file there that
// lacks its bytes. Missing parent folders are created first. The new file keeps the mode of the
// file it replaces; a file where there was none gets 0666 less the umask.
//
// With ExistingItem::keep the final step never replaces an item that lies at the destination by
// then (a file made there during the download included): it fails with a
// std::filesystem::filesystem_error whose code is EEXIST, and the item stays as it was.
//
// Returns the new file's file number in decimal. Throws DownloadError::invalidSourceUrl for a source
// that is not a URL, ApiError::requestFailed for a status above 299, platform::http::TransportError
// when the transfer fails or is cut, ContentMismatchError when the bytes are not the expected ones,
// std::filesystem::filesystem_error for a disk failure and PathError when the file number cannot be
// read.
std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, ExistingItem existing = ExistingItem::replace,
                         const Finish& finish = {});

// The same, but the final step replaces only `listed`: right before it, the item at the destination
// must still be that file, with its file number, size and modification time. A file edited,
// replaced, moved away or deleted since it was listed stays as it is; the download is dropped and
// fails with ListedFileChangedError. (An edit saved in the instant between that look and the
// rename is not caught: no system call renames only over an unchanged file.)
std::string downloadFile(platform::http::HttpClient& http, std::string_view source,
                         const std::filesystem::path& destination, const ListedFile& listed,
                         const Finish& finish = {});

// Whether `name` is that of a download's temporary file: ".tessary-download-" followed by the six
// lower-case hexadecimal digits that make it unique. A download cut short by a crash leaves one
// behind.
bool isTemporaryName(std::string_view name);

}  // namespace tessary::Api::Download

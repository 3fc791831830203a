#pragma once
// Reading a whole file into memory, the one way every reader of a whole
// file takes (settings, templates, report definitions, texts, recordings):
// each caller names the largest file it will read, so that a wrong file
// (a huge one, a device, a pipe that never ends) costs neither memory nor
// a hang. Streaming readers and share-mode handles are in platform/files.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// A file a whole-file reader will not read: not a regular file (a folder, a
// device, a pipe that might never end) or larger than the reader's bound.
// The reason names which, in the platform's words.
class EFileRefusedError : public EFOpenError, public TFileErrorReason {
public:
  EFileRefusedError(std::string message, std::string reason)
      : EFOpenError(std::move(message)), TFileErrorReason(std::move(reason)) {}
};

// Reads a whole file through a read-only handle; nullopt when it is missing.
// Anything but a regular file, and a file of more than maxBytes, is refused
// (EFileRefusedError, "Datei <path> kann nicht gelesen werden. <reason>")
// before a byte is read; a pipe is never opened, so a pipe without a writer
// cannot stop the caller. Other failures raise EFOpenError / EReadError.
std::optional<std::string> ReadWholeFile(std::string_view path, std::int64_t maxBytes);

}  // namespace platform

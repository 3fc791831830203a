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

// A file that is there but cannot be opened (no right to it, a loop of
// links, ...), with the system's reason and error number.
class EFileUnopenedError : public EFOpenError, public TFileErrorReason {
public:
  EFileUnopenedError(std::string message, std::string reason, int systemError)
      : EFOpenError(std::move(message)), TFileErrorReason(std::move(reason), systemError) {}
};

// Reads a whole file through a read-only handle; nullopt when it is missing.
// The file is opened without waiting and what was opened is looked at:
// anything but a regular file, and a file of more than maxBytes, is refused
// (EFileRefusedError, "Datei <path> kann nicht gelesen werden. <reason>")
// before a byte is read, so that neither a pipe without a writer nor a name
// pointed at one in the meantime can stop the caller. A file that cannot be
// opened raises EFileUnopenedError ("Datei <path> kann nicht geöffnet
// werden. <reason>"), one another program is creating EFileInUseError, a
// failed read EReadError.
std::optional<std::string> ReadWholeFile(std::string_view path, std::int64_t maxBytes);

}  // namespace platform

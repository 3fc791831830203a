#pragma once
// The file a print on the virtual printer becomes. The PDF writer writes into
// a pipe (WriterPath); a thread copies the bytes into a file in the PDF folder
// that has no name yet, checking every write. Only a whole file that is on
// the disk gets a name: the first of "<stem>.pdf", "<stem> (2).pdf", ...
// whose note "<same>.json" is free too, taken so that it never replaces a
// file, even while another program prints into the same folder. Dropped
// before Publish, it leaves nothing behind, also when the program is killed.
// Where the file system keeps no unnamed files, a hidden
// ".<stem>.pdf.XXXXXX" beside the final name stands in for it until then.
//
// Every failure raises EPrinterError with a German message that names the
// PDF, the system's reason and what the user can do. The PDF is named as
// it is on the disk, or would have been: the published name, else the
// first free one (never an earlier print's file), in the system's UTF-8
// (the exception's Text().Utf8()), whatever characters it holds.

#include <QByteArray>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/printing/printer_error.h"

namespace printing {

class TPdfFile {
public:
  enum class Kind { Unnamed, Hidden };
  // folder: the PDF folder (UTF-8); stem: the file name without ".pdf".
  // Kind::Hidden skips the unnamed file (the way a file system without one
  // is served).
  TPdfFile(std::string folder, std::string stem, Kind kind = Kind::Unnamed);
  ~TPdfFile();
  TPdfFile(const TPdfFile&) = delete;
  TPdfFile& operator=(const TPdfFile&) = delete;

  // The path the writer opens for writing (its own end of the pipe).
  std::string WriterPath() const;
  // Once the writer has opened WriterPath (or failed to): the copy ends when
  // the writer closes its end.
  void WriterOpened() noexcept;
  // Waits for the writer's last byte and raises the first failed write.
  void Finish();
  // The file as written, and a change in place (same length), checked.
  QByteArray Contents() const;
  void Patch(std::int64_t offset, const QByteArray& bytes);
  // Puts the file on the disk and gives it the first free name; answers its
  // path. From then on the file is the caller's.
  std::string Publish();
  // Removes the published file again (its note could not be written).
  void Withdraw();

  // The failure of this file: the German message (UTF-8) with the system's
  // reason (engine text); its cause err, the system's error number (0 when
  // unknown), chooses the advice.
  EPrinterError Failure(const std::string& reason, int err) const;

private:
  [[noreturn]] void Fail(int err) const;
  // "<folder>/<stem>.pdf", "<folder>/<stem> (n).pdf" for n > 1.
  std::string NumberedName(int n) const;
  // The first of them that neither the folder nor a note holds.
  std::string FirstFreeName() const;
  void Release() noexcept;
  void Copy();
  bool TakeName(const std::string& name, int& err);

  std::string folder_, stem_;
  int fd_ = -1;                  // the file
  std::string hidden_;           // its temporary name, when it has one
  int pipeRead_ = -1, pipeWrite_ = -1;
  std::thread copier_;
  int copyError_ = 0;            // the first failed write (copier's, read after join)
  std::int64_t copied_ = 0;
  std::string published_;
};

}  // namespace printing

/*
 * Holds one voice prompt in two forms: alaw_ for the telephone and linear_ for WAVE files. A
 * recording arrives through TakeRecording as A-law and is decoded; a file arrives through LoadFrom
 * as linear samples and is encoded. Playback hands out alaw_ and saving writes linear_, so whoever
 * changes one must change the other. The callbacks set on the engine's dialogue tie it to this
 * form until the destructor clears them, so the engine must outlive the form.
 */
#include "callserver/tf_speach_rec.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "callserver/call_dialogue.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_exception_scope.h"
#include "callserver/file_dialog_service.h"
#include "callserver/ui_services.h"
#include "capi/alaw.h"
#include "capi/wave.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {
// Declared in the unnamed namespace, so code elsewhere can catch it only through its base class.
TELVANTO_EXCEPTION(EWaveFileError, Exception);

[[noreturn]] void Fail(const char* utf8Text, const std::string& fileName) {
  throw EWaveFileError(TMessageText::FromUtf8(std::string(utf8Text) + ": " + fileName));
}

QToolButton* ActionButton(QWidget* parent, QAction* action, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  // The default action gives the button its text and enabled state and is triggered by a click;
  // with a null action the button stays blank.
  if (action) b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}
}  // namespace

std::vector<std::int16_t> AlawToPcm16(const std::vector<std::uint8_t>& alaw) {
  std::vector<std::int16_t> out(alaw.size());
  // One byte becomes one sample, so both buffers have the same length. Empty input is skipped
  // because data() may then be null.
  if (!alaw.empty()) capi::IsdnALawToLinear(alaw.data(), out.data(), alaw.size());
  return out;
}

TfSpeachRec::TfSpeachRec(TfMain& engine, QAction* recStart, QAction* recStop, QAction* recPlay, QWidget* parent)
    : QDialog(parent), engine_(engine) {
  setObjectName(QStringLiteral("fSpeachRec"));
  setWindowTitle(QStringLiteral("Sprachmeldungen aufnehmen"));
  auto* v = new QVBoxLayout(this);
  auto* h = new QHBoxLayout();
  h->addWidget(ActionButton(this, recStart, "btRecStart"));
  h->addWidget(ActionButton(this, recStop, "btRecStop"));
  h->addWidget(ActionButton(this, recPlay, "btRecPlay"));
  v->addLayout(h);
  auto* h2 = new QHBoxLayout();
  btSave_ = new QPushButton(QStringLiteral("Speichern"), this);
  btSave_->setObjectName(QStringLiteral("btSave"));
  btSave_->setToolTip(QStringLiteral("Aufnahme abspeichern"));
  btSave_->setEnabled(false);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
  // one unintentionally.
  btSave_->setAutoDefault(false);
  btnOpenPlay_ = new QPushButton(QString::fromUtf8("Öffnen"), this);
  btnOpenPlay_->setObjectName(QStringLiteral("btnOpenPlay"));
  btnOpenPlay_->setAutoDefault(false);
  h2->addWidget(btSave_);
  h2->addWidget(btnOpenPlay_);
  v->addLayout(h2);
  connect(btSave_, &QPushButton::clicked, this, [this] { callserver::RunDialogHandler(nullptr, [this] { btSaveClick(); }); });
  connect(btnOpenPlay_, &QPushButton::clicked, this,
          [this] { callserver::RunDialogHandler(nullptr, [this] { btnOpenPlayClick(); }); });

  saveFileName_ = platform::ProgramFolder() + "WAVE/recorded.wav";
  // Without a dialogue at this moment no callbacks are set, and the form can still load files.
  if (auto* d = engine_.Dialogue()) {
    d->OnPlay = [this](std::vector<std::uint8_t>& stream) { ProvidePlayback(stream); };
    d->OnRecorded = [this](const std::vector<std::uint8_t>& stream) { TakeRecording(stream); };
  }
}

TfSpeachRec::~TfSpeachRec() {
  // Both callbacks capture this, so a call after destruction would reach a dead form.
  if (auto* d = engine_.Dialogue()) {
    d->OnPlay = nullptr;
    d->OnRecorded = nullptr;
  }
}

// Hands out a copy, so the prompt can be played repeatedly; before any recording or loading the
// stream becomes empty.
void TfSpeachRec::ProvidePlayback(std::vector<std::uint8_t>& stream) { stream = alaw_; }

void TfSpeachRec::TakeRecording(const std::vector<std::uint8_t>& stream) {
  alaw_ = stream;
  linear_ = AlawToPcm16(alaw_);
  btSave_->setEnabled(true);
}

void TfSpeachRec::btSaveClick() {
  if (linear_.empty()) return;
  callserver::TFileDialogRequest r;
  r.save = true;
  r.initialPath = saveFileName_;
  r.defaultExtension = "wav";
  r.parent = this;
  std::string path;
  if (!callserver::ExecuteFileDialog(r, path)) return;
  // Stored before writing, so the chosen path is proposed again even when SaveTo raises.
  saveFileName_ = path;
  SaveTo(path);
}

void TfSpeachRec::SaveTo(const std::string& fileName) {
  TWave wave;
  wave.SetFormat(1, 8000, true);
  if (wave.OpenForWrite(fileName) != wrOk) Fail("Die WAVE-Datei kann nicht angelegt werden", fileName);
  int bytes = 0;
  const int written = wave.WriteSamples(linear_.data(), static_cast<int>(linear_.size()), bytes);
  // Close runs before either result is checked, so a failed write still closes the file; the write
  // error is then reported first.
  const int closed = wave.Close();
  if (written != wrOk) Fail("Die WAVE-Datei kann nicht geschrieben werden", fileName);
  if (closed != wrOk) Fail("Die WAVE-Datei kann nicht abgeschlossen werden", fileName);
}

void TfSpeachRec::btnOpenPlayClick() {
  callserver::TFileDialogRequest r;
  const std::size_t slash = saveFileName_.find_last_of('/');
  // Proposes only the folder, slash included: "WAVE/recorded.wav" gives "WAVE/", and a name
  // without a slash gives an empty path.
  r.initialPath = slash == std::string::npos ? std::string() : saveFileName_.substr(0, slash + 1);
  r.defaultExtension = "wav";
  r.parent = this;
  std::string path;
  if (!callserver::ExecuteFileDialog(r, path)) return;
  LoadFrom(path);
}

void TfSpeachRec::LoadFrom(const std::string& fileName) {
  TWave wave;
  if (wave.OpenForRead(fileName) != wrOk) Fail("Die WAVE-Datei kann nicht geöffnet werden", fileName);
  // The line plays 16-bit mono samples; anything else would be noise.
  if (wave.FormatTag() != 1 || wave.Channels() != 1 || wave.BitsPerSample() != 16) {
    wave.Close();
    Fail("Nur WAVE-Dateien mit 16 Bit mono (PCM) können geladen werden", fileName);
  }
  // The user is only warned, as nothing is resampled: one second at 16000 Hz becomes 16000
  // samples, which last two seconds at 8000 Hz.
  if (wave.SampleRate() != 8000)
    ::ShowTimedMessage(
        text::Utf8ToCp1252("Die WAVE-Datei hat nicht 8000 Hz und wird verzerrt wiedergegeben: " + fileName), "Telvanto",
        callserver::bkOK, -1);
  // Samples gather in a local vector, so a failure up to and including Close leaves the earlier
  // prompt in place.
  std::vector<std::int16_t> linear;
  std::int16_t block[512];
  for (;;) {
    int frames = 0;
    const int result = wave.ReadSamples(block, 512, frames);
    // With mono a frame is one sample, so frames also counts array elements. A file of 1200 frames
    // arrives as 512, 512 and 176, and the short block ends the loop; one of 1024 needs a third
    // read that yields none.
    if (frames > 0) linear.insert(linear.end(), block, block + frames);
    // A short or failed read ends the data; what was read is kept.
    if (result != wrOk || frames < 512) break;
  }
  if (wave.Close() != wrOk) Fail("Die WAVE-Datei kann nicht geschlossen werden", fileName);
  linear_ = std::move(linear);
  alaw_.resize(linear_.size());
  // Encodes sample by sample so that playback gets the loaded prompt in the same form as a
  // recording.
  for (std::size_t i = 0; i < linear_.size(); ++i) alaw_[i] = LinearToIsdnALaw(linear_[i]);
}

#pragma once
// Reading and writing one component stream of a report definition. A
// definition is several roots in a row, each in the platform's binary form
// (a component resource: first byte 0xFF) or its text form ("object ...
// end"). Whatever form a root has, the text the handlers see is the
// canonical text form.

#include <functional>

#include "platform/component/component.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"

class TControl;

enum class TDataFormat { dfText, dfBinary, dfEncrypted, dfCustom };

// Called with the root's text (positioned at its start); a handler that
// rewrites it leaves the stream holding the whole new text.
using TBeforeComponentReadEvent = std::function<void(TMemoryStream& text)>;
using TBeforeComponentWriteEvent = std::function<void(TMemoryStream& text)>;

class TComponentLoader : public TComponent {
  TV_CLASS(TComponentLoader)
public:
  explicit TComponentLoader(TComponent* owner);

  TBeforeComponentReadEvent BeforeComponentRead;
  std::function<void(TComponent* root)> AfterComponentRead;
  TReader::TReaderError OnError;
  TReader::TSetNameEvent OnSetName;
  TReader::TReferenceNameEvent OnReferenceName;

  // Reads the next root of stream into root. A windowed root (the report
  // form) hands the components read into it to its own owner; band links
  // survive that. Afterwards the stream stands at the next root, also when
  // the read fails (behind the damaged root's stored length, or behind its
  // closing "end" at the start of a line).
  void ReadComponentStream(TComponent* root, TStream& stream);
};

class TComponentSaver : public TComponent {
  TV_CLASS(TComponentSaver)
public:
  explicit TComponentSaver(TComponent* owner);

  TDataFormat DataFormat = TDataFormat::dfText;
  TBeforeComponentWriteEvent BeforeComponentWrite;

  // Appends root as one component stream at stream's position (nothing for
  // a null root). A windowed root writes every control inside it that
  // belongs to its owner, except the editor's selection frame.
  void WriteComponentStream(TComponent* root, TStream& stream);
};

namespace designer {
// Tells the editor's own controls (its selection frame) from a form's, so
// that a saver passes over them. The editor installs it when it makes its
// first frame; until then no such control can exist.
using TEditorControlTest = bool (*)(const TControl* control);
void SetEditorControlTest(TEditorControlTest test);

// Moves every component owned by from into to, in order; a component whose
// name to already uses loses its name.
void HandComponentsTo(TComponent* from, TComponent* to);
}  // namespace designer

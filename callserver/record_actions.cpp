/*
 * Ties four window actions to the dialogue's recording steps. Binding finds the actions by name
 * and connects them, then a timer polls the engine and sets which are enabled. Engine and dialogue
 * state is read afresh on each trigger and tick.
 */
#include "callserver/record_actions.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

#include "callserver/call_dialogue.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_exception_scope.h"
#include "callserver/tf_speach_rec.h"
#include "platform/exception.h"

namespace callserver {

// An action missing from the window is null and skipped. Without a dialogue, recording is -1,
// which is neither 1 nor 0, so stop and play are both disabled.
void UpdateRecordActions(TfMain& engine, const TRecordActions& a) {
  const bool callerUp = engine.CallerConnected();
  const int recording = engine.Dialogue() ? engine.Dialogue()->RecordingState() : -1;
  const bool record = engine.DialogState == dsRecording || (engine.DialogState == dsMainMenu && callerUp);
  if (a.acRecord) a.acRecord->setEnabled(record);
  if (a.acRecStart) a.acRecStart->setEnabled(record);
  if (a.acRecStop) a.acRecStop->setEnabled(recording == 1);
  if (a.acRecPlay) a.acRecPlay->setEnabled(callerUp && recording == 0);
}

// The handlers keep the addresses of engine and onDialog, so both must outlive the connections.
// onDialog may be null; its function is read only when the form opens.
TRecordActions BindRecordActions(QWidget& window, TfMain& engine, std::function<void(QDialog*)>* onDialog) {
  TRecordActions a;
  a.acRecord = window.findChild<QAction*>(QStringLiteral("acRecord"));
  a.acRecStart = window.findChild<QAction*>(QStringLiteral("acRecStart"));
  a.acRecStop = window.findChild<QAction*>(QStringLiteral("acRecStop"));
  a.acRecPlay = window.findChild<QAction*>(QStringLiteral("acRecPlay"));
  TfMain* e = &engine;
  // Looks the dialogue up at the trigger, not at binding; with none the trigger does nothing.
  auto call = [e](void (TCallDialogue::*step)()) {
    return [e, step] {
      GuardedCall([e, step] {
        if (auto* d = e->Dialogue()) (d->*step)();
      });
    };
  };
  if (a.acRecord)
    QObject::connect(a.acRecord, &QAction::triggered, &window, [e, a, onDialog, w = &window] {
      GuardedCall([&] {
        auto* d = e->Dialogue();
        if (!d) return;
        if (e->DialogState == dsMainMenu) {
          d->RecordCommand();
        } else if (e->DialogState == dsRecording) {
          TDialogExceptionScope errors;
          TfSpeachRec form(*e, a.acRecStart, a.acRecStop, a.acRecPlay, w);
          if (onDialog && *onDialog) (*onDialog)(&form);
          // exec runs its own event loop, so the timer keeps updating the actions handed to the
          // form.
          form.exec();
        }
      });
    });
  if (a.acRecStart) QObject::connect(a.acRecStart, &QAction::triggered, &window, call(&TCallDialogue::RecordStart));
  if (a.acRecStop) QObject::connect(a.acRecStop, &QAction::triggered, &window, call(&TCallDialogue::RecordStop));
  if (a.acRecPlay) QObject::connect(a.acRecPlay, &QAction::triggered, &window, call(&TCallDialogue::RecordPlay));
  auto* timer = new QTimer(&window);
  timer->setObjectName(QStringLiteral("RecordActionTimer"));
  QObject::connect(timer, &QTimer::timeout, &window, [e, a] { UpdateRecordActions(*e, a); });
  timer->start(100);
  UpdateRecordActions(engine, a);
  return a;
}

}  // namespace callserver

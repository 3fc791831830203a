#pragma once
// The recording actions of the engine window (acRecord, acRecStart,
// acRecStop, acRecPlay): bound to the dialogue's recording, their enabling
// applied every 100 ms (Qt has no idle action update).

#include <functional>

class QAction;
class QDialog;
class QWidget;
class TfMain;

namespace callserver {

struct TRecordActions {
  QAction *acRecord = nullptr, *acRecStart = nullptr, *acRecStop = nullptr, *acRecPlay = nullptr;
};

// The enabling rules: acRecord and acRecStart in state 11, or in state 3
// with the caller connected; acRecStop while capturing; acRecPlay with the
// caller connected and nothing captured or played.
void UpdateRecordActions(TfMain& engine, const TRecordActions& actions);

// Finds the actions among window's children, connects them and starts the
// update timer (owned by window). onDialog sees the recording form before
// it runs modally.
TRecordActions BindRecordActions(QWidget& window, TfMain& engine, std::function<void(QDialog*)>* onDialog);

}  // namespace callserver

#pragma once
// What the definition benchmarks share: a host form with a design report
// and the run-time editor, report definitions of a given number of
// data-field texts (50 to a band, each with bounds, caption, font and a
// link to a data set of the definition's data module), the same objects as
// a Qt Designer form (a QFrame per band, a QLabel per text whose buddy
// names its frame), the checks of what each side built, and the timed
// loading rounds of both.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>
#include <string>

#include "designer/surface/runtime_editor.h"
#include "report/band_rep.h"

class QWidget;

namespace definitionbench {

constexpr int kTextsPerBand = 50;

struct THost {
  component::Owned<TForm> form = component::MakeOwned<TForm>();
  TBandRep* report = nullptr;
  TRuntimeComponentEditor* editor = nullptr;
  THost();
};

// The saved definition (header, data module, form) of texts texts, made
// once per count.
const std::string& Definition(int texts);
QByteArray UiForm(int texts);
// What QUiLoader makes of a .ui form; null when it fails.
std::unique_ptr<QWidget> LoadUi(const QByteArray& ui);

// Counts the report's bands and texts and checks every text's links.
bool CheckReport(THost& h, int expectedTexts, std::string& error);
bool CheckUi(QWidget* form, int expectedTexts);

// Both count the objects a round builds: the texts and their bands.
double Objects(int texts);

// The part of a round that is timed: loading into a fresh host (as the
// peer loads into a fresh widget tree) or freeing the loaded host with
// everything it owns. Making, checking and the other part are not timed.
enum class TTimed { Load, Free };
void ReportRounds(benchmark::State& state, int texts, TTimed timed);
void QUiLoaderRounds(benchmark::State& state, int texts, TTimed timed);

// The saved definition of what the host's editor holds.
std::string SaveDefinition(THost& h);

}  // namespace definitionbench

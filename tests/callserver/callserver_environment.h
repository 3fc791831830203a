#pragma once
// One simulated exchange, one private session bus and one offscreen
// QApplication for the whole test binary (libcapi20 and QtDBus read their
// configuration once per process), plus program folders for the tests.

#include <functional>
#include <string>
#include <vector>

class QProcess;

namespace cstest {

// A fresh program folder (trailing "/") holding INITDATA/ with the
// installation's templates; TELVANTO_PROGRAM_DIR points at it. Its name
// starts with the given UTF-8 text ("B\xC3\xBCro" for a folder "Büro...").
std::string NewProgramFolder(const std::string& name = "program");
const std::string& Root();
const std::string& DataHome();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The program started by p ends with this test process, even when the test
// crashes or is killed (call before p.start).
void EndWithThisProcess(QProcess& p);
// A bound on waiting for a program or a thread, in ms: as given, times
// TELVANTO_TEST_WAIT_SCALE when set (a sanitizer build runs several times
// slower; its runs set it).
int Ms(int ms);
// Runs the event loop until pred is true or Ms(ms) have passed.
bool WaitFor(const std::function<bool()>& pred, int ms);
// The exchange's listens of the registered applications, "<controller>:<mask>".
std::vector<std::string> Listens();

}  // namespace cstest

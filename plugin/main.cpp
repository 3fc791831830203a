#include "plugin/tlk_report_program.h"

int main(int argc, char** argv) { return RunTlkReport(argc, argv); }

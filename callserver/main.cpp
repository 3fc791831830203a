#include "callserver/program.h"

int main(int argc, char** argv) { return callserver::RunTelvanto(argc, argv); }

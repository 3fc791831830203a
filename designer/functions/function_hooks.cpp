// Every report the designer makes knows the designer's functions: this layer
// hands their registration down to the report class.

#include "designer/functions/function_hooks.h"

#include "designer/elements/label_report.h"
#include "designer/functions/report_functions.h"

void RegisterDesignerFunctionsLayer() { SetDesignerFunctionsRegistration(&RegisterDesignerFunctions); }

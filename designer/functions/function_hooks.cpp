// Every report the designer makes knows the designer's functions: this layer
// hands their registration down to the report class at start-up.

#include "designer/elements/label_report.h"
#include "designer/functions/report_functions.h"

// Named in the layer's link options, so that every program linking the
// layer keeps this object and with it the hook.
extern "C" const bool tv_designer_function_hooks =
    (SetDesignerFunctionsRegistration(&RegisterDesignerFunctions), true);

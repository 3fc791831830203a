#pragma once
// Routines the designer's elements, report and windows share: conversion
// of report lengths between units, the box of rotated text, expressions for
// conditions and in-line "%%" texts, and the search for the loader, design
// engine and data sources that belong to a report.

#include <QRect>
#include <string>
#include <string_view>
#include <vector>

#include "report/br_frame.h"
#include "report/ev_value.h"
#include "report/evaluator.h"

class IBRDesignReportHost;
class TComponent;
class TCustomBandRep;
class TDataSource;
class TFont;
class TPersistent;
class TRuntimeComponentLoader;
class TStrings;

// value in from units as to units (lengths pass through 0.1 mm; pixels at
// the screen's 96 per inch and the report's zoom; characters in the report
// font's size; horizontal chooses the character width or height).
double ConvertUnitValue(const TCustomBandRep* report, TBRUnit from, TBRUnit to, bool horizontal, double value);

// Moves rect to where text rotated by the element's "Degree" starts, for
// alignment 0 left, 1 right, 2 centre. Printing: rect is in page pixels (or,
// for a printer, the element's unzoomed client pixels, mapped to the
// printer's pixels at the end) and the offsets are the band's (0.1 mm); on
// the screen rect is the element's client rectangle at zoom. An element
// with "Autosize" takes the rotated box's size.
void CalcRotatedTextBounds(TPersistent* element, const TFont& font, int alignment, const std::string& text,
                           double xOffset, double yOffset, bool printing, int zoom, QRect& rect);

// Evaluates an expression once over the report's data sources; an empty
// expression gives an error value.
void EvaluateReportExpression(std::string_view expression, TCustomBandRep* report, TBREvValue& result);
// True unless the expression gives the Boolean False.
bool EvaluateCondition(std::string_view expression, TCustomBandRep* report);
// A string as it is, an integer in decimal, anything else empty.
std::string EvaluateExpressionText(std::string_view expression, TCustomBandRep* report);
bool IsNonStringExpression(std::string_view expression, TCustomBandRep* report);
// Every text between two "%%" marks (or from an opening one to the line's
// end) becomes its value's text; lines reading "%DEL" go, other "%DEL"
// marks are taken out.
void ExpandInlineExpressions(TCustomBandRep* report, TStrings& lines);
// The same for one text (the in-line marks of a single value).
std::string ExpandInlineText(TCustomBandRep* report, std::string_view text);

// For a report its owner is searched: the first design engine (a loader
// whose host interface says so), the first run-time loader of any kind.
IBRDesignReportHost* FindDesignerOf(const TComponent* component);
TRuntimeComponentLoader* FindLoaderOf(const TComponent* component);
// The data sources the report's loader lists (none without a loader);
// answers the loader.
TRuntimeComponentLoader* CollectReportDataSources(const TComponent* reportOrOwner, std::vector<TDataSource*>& list);
// Their data sets, each once.
TBRDataSetList ReportDataSets(const TComponent* reportOrOwner);

// Makes helpFile (or, without one, "BRDUSER.HLP" in the program's folder
// when it exists) the application's help file; RestoreHelpFile puts the
// one from before back.
void SetDesignerHelpFile(const std::string& helpFile);
void RestoreHelpFile();

// Applies the designer's language file to the form's texts under section.
void TranslateForm(TComponent* form, const std::string& section);

#pragma once
// Joins the designer's functions to the reports of the layer below them.

// Makes every report the designer makes (TEBandRep and the reports derived
// from it) know the designer's functions. A program that makes such
// reports calls it at its start; a report made without it fails, naming
// this call. Later calls change nothing; safe from any thread.
void RegisterDesignerFunctionsLayer();

#pragma once
// Turns a band of the designed report into a band of another design class
// (plain, loop or strings band) in place: the new band takes the old one's
// place in the report with its height, font, lock flags, frame, elements
// (in their order, which is their print and paint order), child bands,
// selection and name; the old band is freed, which clears the links other
// bands held to it.

class TBRCustomBand;
class TBRepDesigner;

// band is freed and then holds newBand.
void ReplaceBandClass(TBRepDesigner& designer, TBRCustomBand*& band, TBRCustomBand* newBand);

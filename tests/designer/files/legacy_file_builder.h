#pragma once
// Small builders of report files in the designer's older tagged format,
// byte by byte: a little-endian byte writer, the settings record, the
// blocks, component lists in the platform's binary form, and one full file
// with every block. Shared by the reader's tests and its fuzzer.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "designer/data/legacy_datasets.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "platform/component/control.h"
#include "platform/component/extended.h"
#include "platform/component/filer.h"
#include "platform/data/data_source.h"

namespace legacytest {

// Little-endian bytes of the older format.
class TBytes {
public:
  TBytes& U8(int v) { return Raw(std::string(1, static_cast<char>(v))); }
  TBytes& U16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  TBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& Short(const std::string& s) { return U8(static_cast<int>(s.size())).Raw(s); }
  TBytes& Raw(const std::string& s) {
    Data += s;
    return *this;
  }
  std::string Data;
};

// The 364-byte settings record.
struct TSettingsRecord {
  std::string Bytes = std::string(364, '\0');
  TSettingsRecord& Put(std::size_t at, const std::string& b) {
    Bytes.replace(at, b.size(), b);
    return *this;
  }
  TSettingsRecord& U8(std::size_t at, int v) { return Put(at, TBytes().U8(v).Data); }
  TSettingsRecord& U16(std::size_t at, int v) { return Put(at, TBytes().U16(v).Data); }
  TSettingsRecord& U32(std::size_t at, std::uint32_t v) { return Put(at, TBytes().U32(v).Data); }
  TSettingsRecord& Measure(std::size_t at, double v) {
    const auto e = component::DoubleToExtended(v);
    return Put(at, std::string(reinterpret_cast<const char*>(e.data()), e.size()));
  }
  TSettingsRecord& Short(std::size_t at, const std::string& s) { return Put(at, TBytes().Short(s).Data); }
};

// The record of a report in inches on custom paper, with every field set.
inline TSettingsRecord InchRecord(int datasetIndex) {
  TSettingsRecord r;
  r.U16(0, datasetIndex).U32(2, 0xFF).U8(6, 1).U8(7, 0).U8(8, 1).U8(9, 1).U8(10, 2).U16(11, 3).U8(13, 4);
  r.Measure(14, 0.5).U16(24, 2).Measure(26, 0.25).Measure(36, 1).Measure(46, 11).U8(56, 1).U8(57, 69);
  r.Measure(58, 0.75).U8(68, 1).Measure(69, 1.25).Measure(79, 8.5).U16(89, 2).U8(91, 1).U8(92, 7);
  r.Short(93, "Umsatzliste").U8(350, 1).U8(351, 1).U32(352, 150).U32(356, 3).U32(360, 7);
  return r;
}

// What follows the record: description, font, hint and the unused string.
inline std::string SettingsTail(const std::string& datasetName = {}, bool withCharset = true) {
  TBytes b;
  if (!datasetName.empty()) b.Short(datasetName);
  b.U16(2).Short("Zeile eins").Short("Zeile zwei");
  b.U32(0x00112233).U16(0xFFF3).U8(2).U16(10).U8(1 | 4).U8(0);
  if (withCharset)
    b.U8(6).Raw(std::string("Arial\0", 6)).U8(161);
  else
    b.Short("Arial");
  b.Short("Tipp").Short("frei");
  return b.Data;
}

inline std::string SettingsBlock(const TSettingsRecord& r, const std::string& tail, int length = 364) {
  return TBytes().U16(255).U16(length).Raw(r.Bytes.substr(0, std::min<int>(length, 364))).Data +
         (length > 364 ? std::string(length - 364, 'x') : std::string()) + tail;
}

// One component list in the platform's binary form: each component with
// its signature, written relative to root, then the closing zero byte.
inline std::string ComponentList(TComponent* root, const std::vector<TComponent*>& components) {
  TMemoryStream s;
  for (TComponent* c : components) {
    TWriter w(s);
    w.SetRoot(root);
    w.WriteSignature();
    w.WriteComponent(c);
  }
  return s.DataString() + std::string(1, '\0');
}

inline std::string Padded(const std::string& name) { return name + std::string(40 - name.size(), '_'); }

// The parts of a full older file, built from components in a scratch form.
struct TOlderFile {
  TOlderFile() {
    scratch = component::MakeOwned<TForm>();
    scratch->SetName("Scratch");
    auto* query = new TBRDWQuery(scratch.get());
    query->SetName("Query1");
    query->SQL().Add("select * from kunden");
    auto* param = static_cast<TParam*>(query->Params().Add());
    param->Name = "Kunde";
    auto* source = new TDataSource(scratch.get());
    source->SetName("DataSource1");
    source->SetDataSet(query);
    datasets = ComponentList(scratch.get(), {query, source});
    auto* report = new TDesignBandReport(scratch.get());
    report->SetName("ScratchReport");
    auto* band = new TBRDesignBand(scratch.get());
    band->SetName("Detail");
    band->SetParent(report);
    auto* rich = new TBRDesignRichtext(scratch.get());
    rich->SetName("___RichText1");
    rich->SetParent(band);
    auto* text = new TBRDesignDBText(scratch.get());
    text->SetName("_X_X_" + Padded("Tabelle1") + "BRDBText3");
    text->SetParent(band);
    text->SetDataField("Name");
    auto* stranger = new TBRDesignLabel(scratch.get());
    stranger->SetName("_X_X_" + Padded("Tabelle1") + "_X_X_Fremd");
    stranger->SetParent(band);
    elements = ComponentList(scratch.get(), {band});
  }

  std::string Bytes(int datasetIndex = 2) const {
    TBytes b;
    b.U16(1030);
    b.U16(58).U16(3).Raw("abc");
    b.U16(102).U16(262).U8(2).U32(3).Short("pdf").Raw(std::string(256 - 4, '\0')).U8(1);
    const std::string rtf = "{\\rtf1\\ansi Hallo Welt\\par}";
    b.U16(103).Short("___RichText1").U32(static_cast<std::uint32_t>(rtf.size())).Raw(rtf);
    b.U16(104).Short("Query1\\Kunde").Short("Nirgends\\X").Short("\\");
    b.U16(252).U32(2).U32(3).Raw("xyz").U32(0);
    const std::string script = "[Report.BeforePrint]\r\nX := 1\r\n";
    b.U16(253).U32(static_cast<std::uint32_t>(script.size())).Raw(script);
    b.U16(254).U16(4).Raw("1234");
    b.U16(257).U32(static_cast<std::uint32_t>(datasets.size())).Raw(datasets);
    b.Raw(SettingsBlock(InchRecord(datasetIndex), SettingsTail()));
    b.U16(256);
    return b.Data + elements;
  }

  component::Owned<TForm> scratch;
  std::string datasets, elements;
};

}  // namespace legacytest

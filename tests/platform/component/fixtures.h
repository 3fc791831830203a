#pragma once
// Hand-written stream fixtures in the canonical text layout (LF here, CR LF
// after testmodel::Crlf) and a hand-computed binary resource.

#include <string>

namespace fixtures {

// A data module with two tables; Table2 refers to Table1 in the same root.
inline const char* const kDataModuleText = R"(object DataModule1: TTestDataModule
  object Table1: TTestTable
    TableName = 'KUNDEN'
    Active = True
    Fields = <
      item
        FieldName = 'Name'
        Size = 40
      end
      item
        FieldName = 'Ort'
      end>
  end
  object Table2: TTestTable
    TableName = 'AUFTRAG'
    MasterSource = Table1
  end
end
)";

// A form three levels deep with every value kind; Label1 refers to a table of
// DataModule1 (another root) and binds two events to the form's methods.
inline std::string FormText() {
  return std::string(R"(object Form1: TTestForm
  Tag = 7
  Left = 0
  Top = 0
  Width = 640
  Height = 480
  Hint = 
    'Dies ist ein sehr langer Hinweistext, der in mehrere Teile zerle' +
    'gt werden muss, weil er l)") +
         "\xE4" + R"(nger als vierundsechzig Zeichen ist.'
  Caption = 'Kunden'#39's Bericht'#13#10'Gr)" +
         "\xF6\xDF" + R"(e'
  Color = clInfoBk
  Font.Charset = ANSI_CHARSET
  Font.Color = clNavy
  Font.Height = -13
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsUnderline]
  OnClick = FormClick
  object Panel1: TTestPanel
    Left = 8
    Top = 16
    Width = 300
    Height = 200
    Cursor = crHandPoint
    Caption = 'Kopf'
    Color = 65793
    object Label1: TTestLabel
      Left = 4
      Top = 4
      Width = 120
      Height = 17
      Caption = 'Betrag:'
      Alignment = taCenter
      Transparent = True
      Options = [toBold, toShadow]
      Ratio = 1.5
      Scale = 0.75s
      Amount = 125000c
      Stamp = 45000.5d
      Count64 = 5000000000
      Link = DataModule1.Table1
      Lines.Strings = (
        'erste Zeile'
        ''
        'dritte '#39'Zeile'#39)
      OnDblClick = LabelDblClick
      Values = (
        1.5
        -0.25
        1E20
        1.25E-7)
      Blob = {000102FEFF}
    end
  end
  object Label2: TTestLabel
    Left = 10
    Top = 300
    Width = 50
    Height = 20
    Color = clWhite
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clRed
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentFont = False
    Visible = False
    Blob = {
      000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
      2021}
  end
end
)";
}

// The text of kSmallFormResource.
inline const char* const kSmallFormText = R"(object F: TTestForm
  Tag = 100000
  Left = -1
  Top = 300
  Width = 0
  Height = 0
  Caption = 'x'
  object L: TTestLabel
    Left = 0
    Top = 0
    Width = 0
    Height = 0
    Transparent = True
    Options = [toFrame]
    Ratio = 0.5
    Link = Owner
    Lines.Strings = (
      'a')
  end
end
)";

// Component resource of the small form, byte by byte.
inline std::string SmallFormResource() {
  std::string data = std::string("TPF0") +
      "\x09" "TTestForm" "\x01" "F" +
      std::string("\x03" "Tag" "\x04\xA0\x86\x01\x00", 9) +   // Int32 100000
      "\x04" "Left" "\x02\xFF" +                               // Int8 -1
      "\x03" "Top" "\x03\x2C\x01" +                            // Int16 300
      std::string("\x05" "Width" "\x02\x00", 8) +
      std::string("\x06" "Height" "\x02\x00", 9) +
      "\x07" "Caption" "\x06\x01" "x" +
      std::string(1, '\0') +                                   // end of F's properties
      "\x0A" "TTestLabel" "\x01" "L" +
      std::string("\x04" "Left" "\x02\x00", 7) +
      std::string("\x03" "Top" "\x02\x00", 6) +
      std::string("\x05" "Width" "\x02\x00", 8) +
      std::string("\x06" "Height" "\x02\x00", 9) +
      "\x0B" "Transparent" "\x09" +                            // True
      std::string("\x07" "Options" "\x0B\x07" "toFrame" "\x00", 18) +
      std::string("\x05" "Ratio" "\x05" "\x00\x00\x00\x00\x00\x00\x00\x80\xFE\x3F", 17) +  // 0.5 as 80-bit
      "\x04" "Link" "\x07\x05" "Owner" +
      std::string("\x0D" "Lines.Strings" "\x01\x06\x01" "a" "\x00", 19) +
      std::string(3, '\0');  // end of L's properties, of L's children, of F's children
  std::string header = std::string("\xFF\x0A\x00" "TTESTFORM" "\x00" "\x30\x10", 15);
  std::uint32_t n = static_cast<std::uint32_t>(data.size());
  header += static_cast<char>(n & 0xFF);
  header += static_cast<char>((n >> 8) & 0xFF);
  header += static_cast<char>((n >> 16) & 0xFF);
  header += static_cast<char>((n >> 24) & 0xFF);
  return header + data;
}

// A root whose binary form holds the value kinds the small form lacks:
// identifiers for integers, a dotted set, events, a cp1252 string with
// control characters, Single, Currency, Date, Int64, a reference into
// another root, a list of 80-bit floats and binary data.
inline std::string KindsText() {
  return std::string(R"(object G: TTestForm
  Left = 0
  Top = 0
  Width = 0
  Height = 0
  Caption = 'A'#13#10')") + "\xE4" + R"('
  Color = clInfoBk
  Font.Charset = ANSI_CHARSET
  Font.Color = clWindowText
  Font.Height = -200
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  OnClick = FormClick
  object T: TTestLabel
    Left = 0
    Top = 0
    Width = 0
    Height = 0
    Scale = 0.75s
    Amount = 125000c
    Stamp = 45000.5d
    Count64 = 5000000000
    Link = DataModule1.Table1
    OnDblClick = LabelDblClick
    Values = (
      1E20
      -0.25)
    Blob = {00FF}
  end
end
)";
}

// KindsText as a component resource, byte by byte.
inline std::string KindsResource() {
  using std::string;
  std::string data = string("TPF0") +
      "\x09" "TTestForm" "\x01" "G" +
      string("\x04" "Left" "\x02\x00", 7) +
      string("\x03" "Top" "\x02\x00", 6) +
      string("\x05" "Width" "\x02\x00", 8) +
      string("\x06" "Height" "\x02\x00", 9) +
      "\x07" "Caption" "\x06\x04" "A\r\n\xE4" +                          // String, 4 bytes
      "\x05" "Color" "\x07\x08" "clInfoBk" +                             // Ident
      "\x0C" "Font.Charset" "\x07\x0C" "ANSI_CHARSET" +
      "\x0A" "Font.Color" "\x07\x0C" "clWindowText" +
      "\x0B" "Font.Height" "\x03\x38\xFF" +                              // Int16 -200
      "\x09" "Font.Name" "\x06\x05" "Arial" +
      string("\x0A" "Font.Style" "\x0B\x06" "fsBold" "\x08" "fsItalic" "\x00", 29) +  // Set
      "\x07" "OnClick" "\x07\x09" "FormClick" +
      string(1, '\0') +                                                   // end of G's properties
      "\x0A" "TTestLabel" "\x01" "T" +
      string("\x04" "Left" "\x02\x00", 7) +
      string("\x03" "Top" "\x02\x00", 6) +
      string("\x05" "Width" "\x02\x00", 8) +
      string("\x06" "Height" "\x02\x00", 9) +
      string("\x05" "Scale" "\x0F" "\x00\x00\x40\x3F", 11) +                          // Single 0.75
      string("\x06" "Amount" "\x10" "\x48\xE8\x01\x00\x00\x00\x00\x00", 16) +         // Currency 12.5
      string("\x05" "Stamp" "\x11" "\x00\x00\x00\x00\x10\xF9\xE5\x40", 15) +          // Date 45000.5
      string("\x07" "Count64" "\x13" "\x00\xF2\x05\x2A\x01\x00\x00\x00", 17) +        // Int64
      "\x04" "Link" "\x07\x12" "DataModule1.Table1" +
      "\x0A" "OnDblClick" "\x07\x0D" "LabelDblClick" +
      string("\x06" "Values" "\x01"
             "\x05" "\x00\x00\x62\xAC\xC5\xEB\x78\xAD\x41\x40"   // 1E20 = 0xAD78EBC5AC620000 * 2^3
             "\x05" "\x00\x00\x00\x00\x00\x00\x00\x80\xFD\xBF"   // -0.25 = -(2^63) * 2^-65
             "\x00", 31) +
      string("\x04" "Blob" "\x0A" "\x02\x00\x00\x00" "\x00\xFF", 12) +               // Binary, 2 bytes
      string(3, '\0');  // end of T's properties, of T's children, of G's children
  std::string header = std::string("\xFF\x0A\x00" "TTESTFORM" "\x00" "\x30\x10", 15);
  std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) header += static_cast<char>((n >> (8 * i)) & 0xFF);
  return header + data;
}

}  // namespace fixtures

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

}  // namespace fixtures

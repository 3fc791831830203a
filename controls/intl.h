/*
 * Holds the texts and settings that the data-aware controls share, grouped into one struct for
 * each dialog or control, and the TdcIntl component that carries them all. Code reads through
 * Intl() and reaches a text by way of its group, as in Intl().Navigator().Hints.FirstHint. The
 * groups are held and copied by value, so CopyToGlobal can move a whole group with one assignment,
 * nested groups included. An ampersand in a caption marks the accelerator letter that follows it,
 * and a translation has to pick its letters again so that captions shown together do not clash.
 */
#pragma once
// TdcIntl: every user-visible text and the library-wide defaults of the
// data-aware controls, in one global object. Controls read it at the moment
// they need a text, so a change takes effect on the next dialog or message.
// A further TdcIntl with Connected set pushes its values into the global one.
//
// The holders are plain value objects; their member initializers are the
// defaults (English texts; the picture-error message is the platform's German
// one). Strings are cp1252.

#include <cstdint>
#include <string>

#include "platform/component/class_info.h"
#include "platform/component/component.h"
#include "platform/component/graphics.h"

// These types appear here only as pointers, so forward declarations are enough and code that
// includes the header does not pull in the Qt widget headers.
class TField;
class TObject;
class QWidget;
class QAbstractButton;

// Holds a switch rather than a text. It is separate from UseLocateMethodForSearch in TdcIntl:
// CopyToGlobal copies both, and setting one leaves the other alone.
struct TdcADOIntl {
  bool UseLocateWhenFindingValue = true;
};

struct TdcDBNavigatorIntlHints {
  std::string FirstHint = "Move to first record";
  std::string PriorHint = "Move to prior record";
  std::string NextHint = "Move to next record";
  std::string LastHint = "Move to last record";
  std::string InsertHint = "Insert new record";
  std::string DeleteHint = "Delete current record";
  std::string EditHint = "Edit current record";
  std::string PostHint = "Post changes of current record";
  std::string CancelHint = "Cancel changes made to current record";
  std::string RefreshHint = "Refresh the contents of the dataset";
  // The %d is a printf-style place for one integer: with 10 the text reads "Move backward 10
  // records". A replacement text needs the same single place, and so does NextPageHint.
  std::string PriorPageHint = "Move backward %d records";
  std::string NextPageHint = "Move forward %d records";
  std::string SaveBookmarkHint = "Bookmark current record";
  std::string RestoreBookmarkHint = "Go back to saved bookmark";
  std::string RecordViewDialogHint = "View current record";
  std::string FilterDialogHint = "Filter the dataset";
  std::string LocateDialogHint = "Locate a specific record";
  std::string SearchDialogHint = "Search the dataset";
};

// The hints are nested by value, so assigning a TdcDBNavigatorIntl replaces the confirmation text
// and all the hints in one go.
struct TdcDBNavigatorIntl {
  std::string ConfirmDeleteMessage = "Delete record?";
  TdcDBNavigatorIntlHints Hints;
};

struct TdcSearchDialogIntl {
  std::string SearchCharLabel = "&Search Characters";
  std::string SearchCharShortLabel = "&Search Char";
  std::string SearchByLabel = "Search &By";
  // This text and StatusOfLabel are bare words without a %d place, so numbers can only be joined
  // on by the code that shows them.
  std::string StatusRecLabel = "Rec #";
  std::string StatusOfLabel = "of";
  std::string SearchCharHint = "Enter characters for incremental search";
  std::string SearchByHint = "Incremental searching and sorting order";
};

// The accelerators differ from caption to caption (V, S, C, E, P, A, F, R, N), and BtnFirst uses
// the R in "Fi&rst" because FieldsLabel already has the F. A new caption in this group needs a
// letter that is still free.
struct TdcLocateDialogIntl {
  std::string FieldValueLabel = "Field &Value";
  std::string SearchTypeLabel = "&Search Type";
  std::string CaseSensitiveLabel = "&Case-sensitive";
  std::string MatchExactLabel = "&Exact Match";
  std::string MatchStartLabel = "&Partial Match at Beginning";
  std::string MatchAnyLabel = "Partial Match &Anywhere";
  std::string FieldsLabel = "&Fields";
  std::string BtnFirst = "Fi&rst";
  std::string BtnNext = "&Next";
  std::string BtnCancel = "Cancel";
  std::string FieldValueHint = "Enter field's search value";
  std::string CaseSensitiveHint = "Searching is case-sensitive";
  std::string MatchExactHint = "Match occurs only if there is an exact match";
  std::string MatchStartHint = "Match occurs if the start of the field's value matches";
  std::string MatchAnyHint = "Match occurs if any part of the field matches";
  std::string BtnFirstHint = "Find first match";
  std::string BtnNextHint = "Find next match from current record";
  std::string FieldNameHint = "Select the field to search on";
};

struct TdcMonthCalendarIntl {
  std::string PopupYearLabel = "Edit Year";
  std::string EnterYearPrompt = "Enter Valid Year";
};

// Some captions match those of the locate dialog but carry another accelerator, because this group
// has more of them: MatchAnyLabel uses W since AllFieldsLabel has A, and CaseSensitiveLabel uses T
// since the clear buttons have C. Texts can therefore not simply be copied from one group to the
// other.
struct TdcFilterDialogIntl {
  std::string BtnViewSummary = "View Su&mmary";
  std::string BtnViewSummaryHint = "View summary of current search criteria";
  std::string BtnNewSearch = "&New Search";
  std::string BtnNewSearchHint = "Start a new search";
  std::string FieldOrderLabel = "Field Order";
  std::string FieldOrderHint = "Sort field list alphabetically or in their natural logical order";
  std::string AlphabeticLabel = "Alpha&betic";
  std::string LogicalLabel = "&Logical";
  std::string AllFieldsLabel = "&All";
  std::string SearchedFieldsLabel = "&Searched";
  std::string StartingRangeLabel = "&Starting Range";
  std::string EndingRangeLabel = "En&ding Range";
  // BtnClearMin and BtnClearMax both read "Clear" but use C and E, so the keyboard can tell the
  // two ends of the range apart. A translation has to keep two different letters here.
  std::string BtnClearMin = "&Clear";
  std::string BtnClearMax = "Cl&ear";
  std::string BtnClearFilterValue = "&Clear";
  std::string StartingRangeHint = "Enter starting range for field";
  std::string EndingRangeHint = "Enter ending range for field";
  std::string BtnClearMinHint = "Clear starting range for field";
  std::string BtnClearMaxHint = "Clear ending range for field";
  std::string BtnClearFilterValueHint = "Clear the current field's search value";
  std::string ByValueLabel = "By &Value";
  std::string ByRangeLabel = "By &Range";
  std::string FieldValueLabel = "Field &Value";
  std::string FieldValueHint = "Enter field's search value";
  std::string SearchTypeLabel = "Search Type";
  std::string SearchTypeHint = "Specify how the Field Value should be compared";
  std::string MatchExactLabel = "&Exact Match";
  std::string MatchStartLabel = "&Partial Match at Beginning";
  std::string MatchAnyLabel = "Partial Match Any&where";
  std::string CaseSensitiveLabel = "Case Sensi&tive";
  std::string CaseSensitiveHint = "Searching is case-sensitive";
  std::string NonMatchingLabel = "N&on-matching records";
  std::string NonMatchingHint = "Show records that do not match the field value criteria";
  std::string SummaryCaption;
  std::string SummaryFieldLabel = "Field";
  std::string SummarySearchLabel = "Search Type";
  std::string SummaryValueLabel = "Value";
  std::string FieldsLabel = "&Fields";
  std::string ValueRangeTabHint = "Search fields by value or by range";
  std::string AllSearchedTabHint = "Show all fields or only currently searched fields";
  std::string ViewSummaryNotText = "NOT";
};

// An accelerator has to be unique only within its own menu, so letters come back in this list:
// "&Save and Exit", "Check &Spelling" and "&Status Bar" all use S.
struct TdcRichEditMenuLabels {
  std::string FileCaption = "&File";
  std::string LoadCaption = "&Load";
  std::string SaveAsCaption = "Save &As";
  std::string SaveExitCaption = "&Save and Exit";
  std::string PrintCaption = "&Print";
  std::string PageSetupCaption = "Page Set&up";
  std::string ExitCaption = "E&xit";
  std::string EditCaption = "&Edit";
  std::string UndoCaption = "&Undo";
  std::string RedoCaption;
  std::string CutCaption = "Cu&t";
  std::string CopyCaption = "&Copy";
  std::string PasteCaption = "&Paste";
  std::string ClearCaption = "Cle&ar";
  std::string SelectallCaption = "Select A&ll";
  std::string FindCaption = "&Find";
  std::string FindNextCaption = "Find &Next";
  std::string ReplaceCaption = "R&eplace";
  std::string InsertObjectCaption = "&Object...";
  std::string SpellCheckCaption = "Check &Spelling";
  std::string InsertCaption = "&Insert";
  std::string RulerCaption = "&Ruler";
  std::string ViewCaption = "&View";
  std::string ToolbarCaption = "&Toolbar";
  std::string FormatBarCaption = "&Format Bar";
  std::string ViewStatusBarCaption = "&Status Bar";
  std::string OptionsCaption = "&Options";
  std::string FormatCaption = "F&ormat";
  std::string FontCaption = "&Font";
  std::string BulletStyleCaption = "&Bullet Style";
  std::string ParagraphCaption = "&Paragraph";
  std::string TabsCaption = "&Tabs";
  std::string ToolCaption = "&Tools";
  std::string HelpCaption = "Help";
};

// A single popup has less room for accelerators than a menu bar, so some commands use other
// letters than in TdcRichEditMenuLabels. Find is "Fin&d" because Font has F, Paragraph is
// "P&aragraph" because Paste has P, and Bold is "B&old" because Bullet Style has B. Changing a
// caption in one struct leaves the other as it was.
struct TdcRichEditPopupMenuLabels {
  std::string EditCaption = "&Edit";
  std::string ViewCaption = "&View";
  std::string CutCaption = "Cu&t";
  std::string CopyCaption = "&Copy";
  std::string PasteCaption = "&Paste";
  std::string FontCaption = "&Font";
  std::string BulletStyleCaption = "&Bullet Style";
  std::string BoldCaption = "B&old";
  std::string ItalicCaption = "&Italic";
  std::string UnderlineCaption = "&Underline";
  std::string ParagraphCaption = "P&aragraph";
  std::string TabsCaption = "&Tabs";
  std::string FindCaption = "Fin&d";
  std::string InsertObjectCaption = "Insert &Object...";
  std::string SpellCheckCaption = "Check &Spelling";
  std::string ReplaceCaption = "&Replace";
};

// Captions and hints are separate members, and a control's pair shares the stem of its name, as
// LeftEditCaption and LeftEditHint do. Both have to be replaced when the dialog is translated.
struct TdcRichEditParagraphDlg {
  std::string ParagraphDlgCaption = "Paragraph";
  std::string IndentationGroupBoxCaption = "Indentation";
  std::string LeftEditCaption = "Left:";
  std::string RightEditCaption = "Right:";
  std::string FirstLineEditCaption = "First line:";
  std::string AlignmentCaption = "Alignment";
  std::string SpacingGroupCaption = "Spacing";
  std::string BeforeParagraphCaption = "&Before";
  std::string AfterParagraphCaption = "Aft&er";
  std::string WithinParagraphCaption = "Li&ne Spacing";
  std::string WithinParagraphAtCaption = "&At";
  std::string LeftEditHint = "Left Indentation";
  std::string RightEditHint = "Right Indentation";
  std::string FirstLineEditHint = "First Line of Paragraph Indentation";
  std::string AlignmentHint = "Changes Alignment of Paragraph";
  std::string AlignLeft = "Left";
  std::string AlignRight = "Right";
  std::string AlignCenter = "Center";
  std::string SpacingSingle;
  std::string Spacing1_5;
  std::string SpacingDouble;
  std::string SpacingAtLeast;
  std::string SpacingExactly;
  std::string SpacingMultiple;
  // Needs its initializer: a std::string starts out empty by itself, but an integer member without
  // one would hold an indeterminate value.
  std::int32_t HelpContext = 0;
};

struct TdcRichEditTabDlg {
  std::string TabDlgCaption = "Tab";
  std::string TabGroupBoxCaption = "&Tab Stop Position";
  std::string SetTabButtonCaption = "Set";
  std::string ClearTabButtonCaption = "Clear";
  std::string ClearAllButtonCaption = "Clear All";
  std::string TabPositionEditHint = "Tab Position Edit Box";
  std::string ListBoxHint = "List of tabs and their positions";
  std::string SetButtonHint = "Set a new tab position";
  std::string ClearButtonHint = "Clear the selected tab position";
  std::string ClearAllButtonHint = "Clear all the tabs";
  // Independent of the HelpContext in the paragraph dialog's struct, so each of the two dialogs
  // can be given its own number.
  std::int32_t HelpContext = 0;
};

// The hints from FontNameComboHint to PageSetupHint have two parts, a short name and a longer
// sentence, with " | " between them. ExitHint and the ones after it have a single part, so code
// that splits at the bar must also accept a text without one.
struct TdcDBRichEditIntl {
  std::string FontNameComboHint = "Font | Changes the font of the selection";
  std::string FontSizeComboHint = "Font Size | Changes the font size of the selection";
  std::string NewButtonHint = "New | Creates a new document";
  std::string LoadButtonHint = "Load | Load from file";
  std::string SaveAsButtonHint = "Save As | Save to file";
  std::string PrintButtonHint = "Print | Prints the active document";
  std::string FindButtonHint = "Find | Finds the specified text";
  std::string CutButtonHint = "Cut | Cuts the selection and puts it on the Clipboard";
  std::string CopyButtonHint = "Copy | Copies the selection and puts it on the Clipboard";
  std::string UndoButtonHint = "Undo | Reverses the last action";
  std::string RedoButtonHint = "Redo | Reverses the last undo action";
  std::string PasteButtonHint = "Paste | Inserts Clipboard contents";
  std::string BoldButtonHint = "Bold | Makes the selection bold (toggle)";
  std::string ColorButtonHint = "Color | Formats the selection with a color";
  std::string UnderlineButtonHint = "Underline | Formats the selection with a continuous underline (toggle)";
  std::string ItalicButtonHint = "Italic | Makes the selection italic (toggle)";
  std::string LeftButtonHint = "Align Left | Left-justifies paragraph (toggle)";
  std::string CenterButtonHint = "Center | Center-justifies paragraph (toggle)";
  std::string RightButtonHint = "Align Right | Right-justifies paragraph (toggle)";
  std::string BulletButtonHint = "Bullets | Inserts a bullet on this line (toggle)";
  std::string HighlightButtonHint = "Highlight Text | Makes the selection highlighted";
  std::string SaveExitHint = "Save And Exit | Saves changes and exits editor";
  std::string PageSetupHint = "Page Setup | Changes page layout settings";
  std::string ExitHint = "Exit";
  std::string ClearHint = "Erases the Selection";
  std::string SelectAllHint = "Selects all of the text";
  std::string FindNextHint = "Repeats the last find";
  std::string ReplaceHint = "Replaces specific text with different text";
  std::string InsertObjectHint = "Inserts new embedded object";
  std::string SpellCheckHint = "Check spelling";
  std::string ToolbarHint = "Shows or hides the toolbar";
  std::string FormatBarHint = "Shows or hides the format bar";
  std::string ViewStatusBarHint = "Shows or hides the status bar";
  std::string OptionsHint = "Sets options";
  std::string FontHint = "Selects font for current selection";
  std::string ParagraphHint = "Formats current or selected paragraph(s)";
  std::string TabsHint = "Sets tabs";
  std::string CAPLockCaption = "CAP";
  std::string NUMLockCaption = "NUM";
  // The menu, popup and dialog texts are nested here by value, so they are reached as
  // RichEdit().MenuLabels and travel with the hints whenever this struct is assigned.
  TdcRichEditMenuLabels MenuLabels;
  TdcRichEditPopupMenuLabels PopupMenuLabels;
  TdcRichEditParagraphDlg ParagraphDialog;
  TdcRichEditTabDlg TabDialog;
};

// These are whole messages. Several of them are questions, and a translation has to keep the sense
// of the question, because the code that acts on the answer does not read the text.
struct TdcUserMessagesIntl {
  std::string dcDBGridDiscardChanges = "Discard changes to this record?";
  // Ends in a blank after the colon, so a name can be joined on directly. ReportPictureError does
  // not start from this text but from kInvalidInputValueMessage.
  std::string PictureValidateError = "Invalid characters. Field : ";
  std::string LocateNoMatches = "No matches found";
  std::string LocateNoMoreMatches = "No more matches found";
  // Agreeing to this question gives the changes up, while agreeing to RichEditExitWarning or
  // RecordViewExitWarning saves them. The texts begin alike and must not be swapped.
  std::string MemoChangesWarning = "Changes have been made!  Are you sure you wish to cancel?";
  std::string RichEditExitWarning = "Changes have been made!  Do you wish to save your changes?";
  std::string RichEditClearWarning = "Clear entire text?";
  std::string RichEditSpellCheckComplete = "The spell check is complete.";
  std::string RichEditMSWordNotFound = "Unable to start Microsoft Word's Spell Checker.";
  std::string FilterDlgNoCriteria = "You have not selected any search criteria";
  // The same words as RichEditExitWarning, kept as a member of its own so that the two can be
  // worded separately.
  std::string RecordViewExitWarning = "Changes have been made!  Do you wish to save your changes?";
};

// The order matches the list of names in TdcIntl::StaticClass. A new style has to be added at the
// same place in both.
enum TdcCheckBoxInGridStyle { cbStyleAuto, cbStyleCheckmark, cbStyleXmark };

// Sender, Field, var Msg, var DoDefault.
using TdcPictureValidationError =
    TEvent<void(TObject* sender, TField* field, std::string& msg, bool& doDefault)>;

// The platform's message for a value that fails its picture mask (cp1252).
inline constexpr const char* kInvalidInputValueMessage =
    "Ung\xFCltiger Eingabewert. Mit der Taste ESC machen Sie die \xC4nderungen r\xFC"
    "ckg\xE4ngig.";

// Any number of instances can exist, but Intl() reads only the one given to SetGlobal. The others
// act as sources: their values count once CopyToGlobal has run.
class TdcIntl : public TComponent {
  TV_CLASS(TdcIntl)
public:
  // The owner may be null, as for the fallback instance inside Intl(). Constructing an object does
  // not make it the global one; SetGlobal does.
  explicit TdcIntl(TComponent* owner);
  // When this is the global instance, the destructor also clears the global pointer.
  ~TdcIntl() override;

  // These return references into this object, so a caller can change single texts in place.
  // Nothing notices such a change: on a connected instance it reaches the global one only at the
  // next CopyToGlobal.
  TdcADOIntl& ADO() { return ado_; }
  TdcDBNavigatorIntl& Navigator() { return navigator_; }
  TdcSearchDialogIntl& SearchDialog() { return searchDialog_; }
  TdcLocateDialogIntl& LocateDialog() { return locateDialog_; }
  TdcMonthCalendarIntl& MonthCalendar() { return monthCalendar_; }
  TdcFilterDialogIntl& FilterDialog() { return filterDialog_; }
  TdcDBRichEditIntl& RichEdit() { return richEdit_; }
  TdcUserMessagesIntl& UserMessages() { return userMessages_; }
  // The const versions serve readers that hold a const TdcIntl&, as CreateDialogButton does. The
  // references live only as long as the instance, so keep a copy of a text that has to outlast it.
  const TdcADOIntl& ADO() const { return ado_; }
  const TdcDBNavigatorIntl& Navigator() const { return navigator_; }
  const TdcSearchDialogIntl& SearchDialog() const { return searchDialog_; }
  const TdcLocateDialogIntl& LocateDialog() const { return locateDialog_; }
  const TdcMonthCalendarIntl& MonthCalendar() const { return monthCalendar_; }
  const TdcFilterDialogIntl& FilterDialog() const { return filterDialog_; }
  const TdcDBRichEditIntl& RichEdit() const { return richEdit_; }
  const TdcUserMessagesIntl& UserMessages() const { return userMessages_; }

  bool OKCancelBitmapped() const { return okCancelBitmapped_; }
  // Changes this instance alone, even when Connected is true; of the property setters only
  // SetCheckBoxInGridStyle and SetConnected pass anything on.
  void SetOKCancelBitmapped(bool v) { okCancelBitmapped_ = v; }
  const std::string& BtnOKCaption() const { return btnOKCaption_; }
  void SetBtnOKCaption(const std::string& v) { btnOKCaption_ = v; }
  const std::string& BtnCancelCaption() const { return btnCancelCaption_; }
  void SetBtnCancelCaption(const std::string& v) { btnCancelCaption_ = v; }
  TdcCheckBoxInGridStyle CheckBoxInGridStyle() const { return checkBoxInGridStyle_; }
  // Also sets the global instance's style when Connected (and not global).
  void SetCheckBoxInGridStyle(TdcCheckBoxInGridStyle v);
  const std::string& VersionDataCtrls() const { return versionDataCtrls_; }
  // The property table binds a setter to this name, so one has to exist; an assigned value is
  // simply dropped.
  void SetVersionDataCtrls(const std::string&) {}  // read-only in effect
  std::int32_t FilterMemoSize() const { return filterMemoSize_; }
  void SetFilterMemoSize(std::int32_t v) { filterMemoSize_ = v; }
  const std::string& IniFileName() const { return iniFileName_; }
  // Stores the name exactly as given. The ending is added on the way to the global instance:
  // "grid" stays "grid" here and arrives there as "grid.ini".
  void SetIniFileName(const std::string& v) { iniFileName_ = v; }
  bool UseLocateMethodForSearch() const { return useLocateMethodForSearch_; }
  void SetUseLocateMethodForSearch(bool v) { useLocateMethodForSearch_ = v; }
  TFontStyles DialogFontStyle() const { return dialogFontStyle_; }
  void SetDialogFontStyle(TFontStyles v) { dialogFontStyle_ = v; }
  std::int32_t DefaultEpochYear() const { return defaultEpochYear_; }
  void SetDefaultEpochYear(std::int32_t v) { defaultEpochYear_ = v; }
  bool Connected() const { return connected_; }
  // Stores the value; true copies this instance into the global one.
  void SetConnected(bool v);

  // CopyToGlobal copies this too, so a connected instance without a handler also clears the one
  // the global instance had.
  TdcPictureValidationError OnValidationErrorUsingMask;

  // Repeats the copy at the end of loading when Connected is set.
  void Loaded() override;
  // Copies every text and setting into the global instance (not on itself).
  void CopyToGlobal();
  // Msg := the German message, DoDefault := true, OnValidationErrorUsingMask;
  // then, when DoDefault, beeps and raises EInvalidOperation with Msg.
  virtual void ReportPictureError(TObject* sender, TField* field);

  // The global instance (nullptr once it is destroyed, before it is created).
  static TdcIntl* Global();
  // Makes intl the global instance (the program does this at start-up).
  static void SetGlobal(TdcIntl* intl);

private:
  TdcADOIntl ado_;
  TdcDBNavigatorIntl navigator_;
  TdcSearchDialogIntl searchDialog_;
  TdcLocateDialogIntl locateDialog_;
  TdcMonthCalendarIntl monthCalendar_;
  TdcFilterDialogIntl filterDialog_;
  TdcDBRichEditIntl richEdit_;
  TdcUserMessagesIntl userMessages_;
  // Decides more than the icon in CreateDialogButton: when it is false the button is lower and
  // keeps its default font, and DialogFontStyle has no effect.
  bool okCancelBitmapped_ = true;
  std::string btnOKCaption_ = "&OK";
  std::string btnCancelCaption_ = "Cancel";
  TdcCheckBoxInGridStyle checkBoxInGridStyle_ = cbStyleAuto;
  std::string versionDataCtrls_ = "2000.17";
  std::int32_t filterMemoSize_ = 65536;
  // On the global instance, a name that came through CopyToGlobal is either empty or ends in
  // ".ini". A name set there directly is not completed.
  std::string iniFileName_;
  bool useLocateMethodForSearch_ = true;
  TFontStyles dialogFontStyle_;
  std::int32_t defaultEpochYear_ = 1950;
  // Belongs to this instance only. CopyToGlobal leaves it out, so a connected source does not turn
  // the global instance into a connected one.
  bool connected_ = false;
};

// The settings every control reads: the global instance, or (before it is
// created and after it is destroyed) one instance holding the defaults.
TdcIntl& Intl();

// Dialog buttons of the library's forms. Kind 1 OK, 2 Cancel, 3 Help.
enum TdcDialogButtonKind { dbkOK = 1, dbkCancel = 2, dbkHelp = 3 };
// Creates an invisible button on form (captions and look from Intl()); OK
// accepts the dialog, Cancel rejects it and is the form's cancel button
// (Escape), sizes 77 x 24 (bitmapped 77 x 27) logical pixels.
QAbstractButton* CreateDialogButton(QWidget* form, TdcDialogButtonKind kind);

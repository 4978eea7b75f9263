/*
 * Holds the table of the texts a language file can supply, each row giving the key, the area of
 * the program, a note on its use and, for some keys, an English text. textOrFallback is the way
 * from a key to a text: it asks the loaded string table first and turns to the row's English only
 * when that gives nothing. findLanguageKey does the search for it, and languageKeys hands out the
 * whole table. The table is constant and made at compile time, so views and pointers into it stay
 * valid for the whole run.
 */
#include "localization/language_keys.h"

#include <algorithm>
#include <array>

namespace pivora {

namespace {

using enum KeyArea;
namespace k = keys;

// Neighbouring literals are joined without anything between them, so each piece but the last has
// to end with its own space. The advice ends in "build again" because this text is about the pack
// file; the project file has its own text, ending in "save again".
constexpr std::u16string_view kSaveFailedEnglish =
    u"The pack file could not be written. Please check that the folder exists, that you may write to it and "
    u"that there is enough free space, then build again.";

// The second sentence tells the user that stopping undoes nothing. The question is shared by
// Escape and the window's close box, so it speaks only of stopping and not of closing the window.
constexpr std::u16string_view kStopAddingEnglish =
    u"Do you want to stop adding pictures? The pictures added so far stay in their slots.";

// The English texts of the keys added after the first languages were written,
// shown when a language file lacks them.
constexpr std::u16string_view kUndoEnglish = u"Undo";
// The short command names are given without a shortcut or an access key, as plain text.
constexpr std::u16string_view kRedoEnglish = u"Redo";
// This text and the next serve both the Edit menu and the slot menu, so they must make sense in
// either place without naming the slot.
constexpr std::u16string_view kMoveUpEnglish = u"Move up";
constexpr std::u16string_view kMoveDownEnglish = u"Move down";
// The dots are the single character U+2026, not three full stops, here and in the other texts that
// end this way.
constexpr std::u16string_view kAddHereEnglish = u"Add pictures here…";
// The text ends at the colon without a space, since its row has a space and the file name follow
// it. A space added here would give two.
constexpr std::u16string_view kProjectEnglish = u"Project:";
// Takes the place of a file name after "Project:", hence the small first letter: "Project: not
// saved yet".
constexpr std::u16string_view kNotSavedEnglish = u"not saved yet";
// Stands after the file name, and the brackets keep it apart from that name, as in "Project:
// summer.json (unsaved changes)".
constexpr std::u16string_view kUnsavedEnglish = u"(unsaved changes)";
constexpr std::u16string_view kOpenEnglish = u"Open…";
// Without the dots, unlike the next text: the two commands stand in the same menu, and the wording
// has to tell them apart.
constexpr std::u16string_view kSaveProjectEnglish = u"Save project";
constexpr std::u16string_view kSaveProjectAsEnglish = u"Save project as…";
// Names a submenu and not a command, so the files themselves are listed beneath it.
constexpr std::u16string_view kRecentEnglish = u"Recent files";
// With slot 3 of "summer.tovi" this reads "slot 3 of summer.tovi". The places are numbered so that
// a translation may put the file name first; it has to keep both marks.
constexpr std::u16string_view kSlotOfPackEnglish = u"slot %1 of %2";
// The title names both kinds of file because one dialog opens either; the pattern below lists both
// for the same reason.
constexpr std::u16string_view kOpenTitleEnglish = u"Open a project or a pack";
// Labels and masks alternate between the bars, so this holds two pairs: "All files (*.*)" with
// "*.*", and the projects and packs with "*.json;*.tovi". A semicolon parts the masks within a
// pair. A translation may change the labels, but the masks and the number of bars have to stay.
constexpr std::u16string_view kOpenPatternEnglish = u"All files (*.*)|*.*|Projects and packs (*.json;*.tovi)|*.json;*.tovi";
constexpr std::u16string_view kSaveTitleEnglish = u"Save project as";
// Built in the same pairs as the pattern for opening, but with "*.json" alone in the second, since
// this dialog names a project and not a pack.
constexpr std::u16string_view kSavePatternEnglish = u"All files (*.*)|*.*|Projects (*.json)|*.json";
// Differs from the text for a failed build in its first sentence and its last words, so a change
// to the advice in the middle belongs in both.
constexpr std::u16string_view kProjectSaveFailedEnglish = u"The project could not be saved. Please check that the folder exists, that you may write to it and that there is enough free space, then save again.";
// A complete sentence, because the file's name and the reason are put after it. It also promises
// that the open work is unchanged, so it fits only where a failed opening leaves that work alone.
constexpr std::u16string_view kOpenFailedEnglish = u"This file could not be opened. What was open stays as it was.";
// Speaks of "the pack" even when a project is being edited, and names the loss, because the user
// answers this before anything is opened.
constexpr std::u16string_view kOpenWarningEnglish = u"Open another file? The changes to the pack that have not been saved will be lost.";
// The path follows this text, which is why it says "This file" and gives no name. It reports the
// removal from the list as done.
constexpr std::u16string_view kRecentGoneEnglish = u"This file is no longer there, so it has been taken off the list of recent files.";
// "These slots" refers to the numbers and files that follow the text. The size and the three
// formats repeat the rule for a slot's picture, so a change to that rule has to be made here as
// well.
constexpr std::u16string_view kSlotsLeftEmptyEnglish = u"These slots have been left empty, because their picture is missing or is no longer a BMP, PNG or JPEG file of exactly 3840 × 2160 pixels. Their comments are kept.";
// Follows the text for a failed opening, which has already given the reason, so only the choice is
// left to ask.
constexpr std::u16string_view kOpenIntactEnglish = u"Do you want to open the slots that are intact? The others stay empty.";

// The seven descriptor rows come first, then the text rows. Rows that end in {} have no English,
// so a language file lacking such a key yields an empty text. A key added now is missing from the
// language files already written and therefore needs its English here. The array's length comes
// from the two counts and not from the rows: too many rows do not compile, but too few would leave
// blank rows at the end, so rows and counts must change together.
constexpr std::array<LanguageKey, kDescriptorKeyCount + kTextKeyCount> kKeys{{
    {k::tLangFileNAME, LanguageFile, "the language's name in the Languages menu; the catalogue's key", {}},
    {k::tLangFileID, LanguageFile, "language code in the help document's file name", {}},
    {k::tLangFileVERSION, LanguageFile, "version of the translation (catalogue entry)", {}},
    {k::tLangFileDATE, LanguageFile, "date of the translation (catalogue entry)", {}},
    {k::tLangFileAUTHOR, LanguageFile, "translator (catalogue entry)", {}},
    {k::tLangFileLANGID, LanguageFile, "language identifier (catalogue entry)", {}},
    {k::tLangFileSOFTWARE, LanguageFile, "the software the file belongs to (catalogue entry)", {}},

    {k::tMenuFILE, Menu, "first menu title", {}},
    {k::tMenuNEW, Menu, "menu entry 0, new pack", {}},
    {k::tMenuBUILD, Menu, "menu entry 1, build", {}},
    {k::tMenuQUIT, Menu, "menu entry 3, quit", {}},
    {k::tMenuEDIT, Menu, "second menu title", {}},
    {k::tMenuPROPERTIES, Menu, "menu entry 2, pack properties", {}},
    {k::tMenuADDIMAGE, Menu, "menu entry 4, add pictures", {}},
    {k::tMenuDELETEIMAGE, Menu, "menu entry 5, delete picture", {}},
    {k::tMenuLANGUAGES, Menu, "third menu title", {}},
    {k::tMenuHELP, Menu, "fourth menu title", {}},
    {k::tMenuOPENHELP, Menu, "menu entry 6, help document", {}},
    {k::tMenuABOUT, Menu, "menu entry 7, About box", {}},
    {k::tMenuOPENWEB, Menu, "menu entries 8 and 9, followed directly by the company name", {}},

    {k::tTipNEW, Toolbar, "tooltip of the New button", {}},
    {k::tTipPROPERTIES, Toolbar, "tooltip of the Properties button", {}},
    {k::tTipADDIMAGE, Toolbar, "tooltip of the Add pictures button", {}},
    {k::tTipDELETEIMAGE, Toolbar, "tooltip of the Delete picture button", {}},
    {k::tTipBUILD, Toolbar, "tooltip of the Build button", {}},

    {k::tMainIMAGES, MainWindow, "header of the slot list's second column", {}},
    {k::tMainCOMMENT, MainWindow, "label in front of the comment field", {}},
    {k::tMainCOMMENTTIP, MainWindow, "tooltip of the comment field", {}},
    {k::tMainPREVIEW, MainWindow, "what a screen reader calls the preview of the selected picture", u"Preview"},
    {k::tSbNAME, MainWindow, "status-bar field 0, followed by a space and the pack's title", {}},
    {k::tsbAUTHOR, MainWindow, "status-bar field 1, followed by a space and the pack's author", {}},
    {k::tSbQUALITY, MainWindow, "status-bar field 2, followed by a space and the quality step", {}},

    {k::tReqNEWWARNING, Messages, "question: New while a pack exists", {}},
    {k::tReqSAVEFILE, Messages, "title of the dialog asking for the pack file to build", {}},
    {k::tReqSAVEPATTERN, Messages, "file types of that dialog, \"|\"-separated", {}},
    {k::tReqFILEEXISTS, Messages, "question: the chosen pack file exists already", {}},
    {k::tReqMISSINGIMAGES, Messages, "Build while fewer than 16 slots hold a picture", {}},
    {k::tReqSURETOEXIT, Messages, "question: Quit or the main window's close box", {}},
    {k::tReqOPENFILE, Messages, "title of the dialog picking pictures to add", {}},
    {k::tReqOPENPATTERN, Messages, "file types of that dialog, \"|\"-separated", {}},
    {k::tReqWARNINGDIMENSION, Messages, "a picked picture is not a 3840 x 2160 BMP, PNG or JPEG", {}},
    {k::tReqDELETEIMAGE, Messages, "question: Delete for a filled slot", {}},
    {k::tReqNONAME, Messages, "OK in the New-pack or Properties dialog with an empty title", {}},
    {k::tReqCANCEL, Messages, "question: Cancel or closing the progress window during a build", {}},
    {k::tReqCANCELLED, Messages, "a build has ended after being cancelled", {}},
    {k::tReqFINISHED, Messages, "a build has ended normally", {}},
    {k::tReqSAVEFAILED, Messages, "the pack file could not be created or written", kSaveFailedEnglish},
    {k::tReqSTOPADDING, Messages, "question: Escape or the main window's close box while pictures are being added",
     kStopAddingEnglish},

    {k::tGenOK, Buttons, "OK button of the New-pack, Properties and About windows", {}},
    {k::tGenCANCEL, Buttons, "Cancel button of the New-pack, Properties and progress windows", {}},

    {k::tNewTITLE, NewPack, "New-pack dialog: window title", {}},
    {k::tNewGENERAL, NewPack, "New-pack dialog: caption of the upper frame", {}},
    {k::tNewTOVINAME, NewPack, "New-pack dialog: label of the title field", {}},
    {k::tNewTOVINAMETIP, NewPack, "New-pack dialog: tooltip of the title field", {}},
    {k::tNewAUTHOR, NewPack, "New-pack dialog: label of the author field", {}},
    {k::tNewAUTHORTIP, NewPack, "New-pack dialog: tooltip of the author field", {}},
    {k::tNewDATE, NewPack, "New-pack dialog: label of the date field", {}},
    {k::tNewQUALITY, NewPack, "New-pack dialog: label of the quality slider", {}},
    {k::tNewHELP, NewPack, "New-pack dialog: caption of the lower frame", {}},
    {k::tNewHELPTEXT, NewPack, "New-pack dialog: explanation in the lower frame", {}},

    {k::tPropertiesTITLE, Properties, "Properties dialog: window title", {}},
    {k::tPropertiesGENERAL, Properties, "Properties dialog: caption of the upper frame", {}},
    {k::tPropertiesTOVINAME, Properties, "Properties dialog: label of the title field", {}},
    {k::tPropertiesTOVINAMETIP, Properties, "Properties dialog: tooltip of the title field", {}},
    {k::tPropertiesAUTHOR, Properties, "Properties dialog: label of the author field", {}},
    {k::tPropertiesAUTHORTIP, Properties, "Properties dialog: tooltip of the author field", {}},
    {k::tPropertiesDATE, Properties, "Properties dialog: label of the date field", {}},
    {k::tPropertiesQUALITY, Properties, "Properties dialog: label of the quality slider", {}},
    {k::tPropertiesHELP, Properties, "Properties dialog: caption of the lower frame", {}},
    {k::tPropertiesHELPTEXT, Properties, "Properties dialog: explanation in the lower frame", {}},

    {k::tAboutTITLE, About, "About box: window title", {}},
    {k::tAboutCODE, About, "About box: the line above the programmer's name", {}},
    {k::tAboutTEAM, About, "About box: who wrote the program, below the line of tAboutCODE",
     u"The Pivora Builder team"},

    {k::tBuildTITLE, Build, "progress window title", {}},
    {k::tBuildPROCESS, Build, "caption of the progress frame", {}},
    {k::tBuildENCODINGLARGE, Build, "progress text, followed by the slot number 0 to 15", {}},
    {k::tBuildENCODINGSMALL, Build, "progress text, followed by the slot number 0 to 15", {}},
    {k::tBuildSAVINGHEADER, Build, "progress text while the pack header is written", {}},
    {k::tBuildSAVINGSMALL, Build, "progress text, followed by the slot number 0 to 15", {}},
    {k::tBuildSAVINGLARGE, Build, "progress text, followed by the slot number 0 to 15", {}},

    // Added after the first languages were written: each carries its English.
    {k::tMenuUNDO, Menu, "Edit menu: undo the last change", kUndoEnglish},
    {k::tMenuREDO, Menu, "Edit menu: redo the change last undone", kRedoEnglish},
    {k::tMenuMOVEUP, Menu, "Edit menu and slot menu: move the selected slot up", kMoveUpEnglish},
    {k::tMenuMOVEDOWN, Menu, "Edit menu and slot menu: move the selected slot down", kMoveDownEnglish},
    {k::tSlotMenuADDHERE, SlotMenu, "slot menu: add pictures from this slot on", kAddHereEnglish},
    {k::tSbPROJECT, MainWindow, "status-bar field 3, followed by a space and the project's file name", kProjectEnglish},
    {k::tSbNOTSAVED, StatusValue, "status-bar field 3 in place of the file name before the project is first saved", kNotSavedEnglish},
    {k::tSbUNSAVED, StatusValue, "status-bar field 3, after the name, while there are unsaved changes", kUnsavedEnglish},
    {k::tMenuOPEN, Menu, "File menu: open a project or a built pack", kOpenEnglish},
    {k::tMenuSAVEPROJECT, Menu, "File menu: save the project", kSaveProjectEnglish},
    {k::tMenuSAVEPROJECTAS, Menu, "File menu: save the project under a new name", kSaveProjectAsEnglish},
    {k::tMenuRECENT, Menu, "File menu: the submenu of the files opened or saved last", kRecentEnglish},
    {k::tMainSLOTOFPACK, StatusValue, "a slot list row taken from a pack: %1 the pack's slot number, %2 the pack file's name", kSlotOfPackEnglish},
    {k::tReqOPENPROJECT, Messages, "title of the dialog picking a project or pack to open", kOpenTitleEnglish},
    {k::tReqOPENPROJECTPATTERN, Messages, "file types of that dialog, \"|\"-separated", kOpenPatternEnglish},
    {k::tReqSAVEPROJECT, Messages, "title of the dialog asking for the project file to save", kSaveTitleEnglish},
    {k::tReqSAVEPROJECTPATTERN, Messages, "file types of that dialog, \"|\"-separated", kSavePatternEnglish},
    {k::tReqPROJECTSAVEFAILED, Messages, "the project file could not be created or written", kProjectSaveFailedEnglish},
    {k::tReqOPENFAILED, Messages, "a project or pack could not be opened; its name and the reason follow", kOpenFailedEnglish},
    {k::tReqOPENWARNING, Messages, "question: Open while the pack has unsaved changes", kOpenWarningEnglish},
    {k::tReqRECENTGONE, Messages, "a recent file chosen is no longer there; its path follows", kRecentGoneEnglish},
    {k::tReqSLOTSLEFTEMPTY, Messages, "opening left slots empty; their numbers and files follow", kSlotsLeftEmptyEnglish},
    {k::tReqOPENINTACT, Messages, "question after tReqOPENFAILED for a damaged pack whose slots can be told apart", kOpenIntactEnglish},
    // Fitting a picture of another size.
    {k::tMenuFITIMAGE, Menu, "Edit menu: fit a picture of another size into the selected slot", u"Fit picture…"},
    {k::tReqFITOFFER, Messages, "second button of the wrong-size refusal, beside OK, where the picture could be fitted", u"Fit picture…"},
    {k::tReqFITOPENFILE, Messages, "title of the dialog picking a picture to fit", u"Choose a picture to fit"},
    {k::tReqFITOPENPATTERN, Messages, "file types of that dialog, \"|\"-separated", u"All files|*.*|Pictures|*.jpg;*.jpeg;*.png;*.bmp;*.webp;*.tif;*.tiff;*.heic;*.heif;*.avif"},
    {k::tReqFITFAILED, Messages, "a picture to fit cannot be read; followed by a line with the reason and one with the file's name", u"This picture cannot be fitted."},
    {k::tReqPICUNREADABLE, Messages, "reason: the file is missing or cannot be read", u"The file is missing or cannot be read."},
    {k::tReqPICFORMAT, Messages, "reason: the file is not a picture of a known format", u"The file is not a BMP, PNG, JPEG, WebP, TIFF or HEIF picture."},
    {k::tReqPICUNSUPPORTED, Messages, "reason: a picture of a kind this program cannot read", u"This kind of picture cannot be read."},
    {k::tReqPICDAMAGED, Messages, "reason: the file is damaged or cut short", u"The picture is damaged or cut short."},
    {k::tReqPICTOOLARGE, Messages, "reason: the picture is too large to be read", u"The picture is too large."},
    {k::tFitTITLE, Fit, "Fit-picture window: window title", u"Fit picture"},
    {k::tFitPICTURE, Fit, "Fit-picture window: name of the picture with its frame", u"Picture and frame"},
    {k::tFitPREVIEW, Fit, "Fit-picture window: label of the preview", u"Preview:"},
    {k::tFitSIZE, Fit, "Fit-picture window: label of the frame-size slider", u"Frame size:"},
    {k::tFitLARGER, Fit, "Fit-picture window: name of the + button", u"Larger frame"},
    {k::tFitSMALLER, Fit, "Fit-picture window: name of the - button", u"Smaller frame"},
    {k::tFitHINT, Fit, "Fit-picture window: how to use it", u"Move the frame with the mouse or the arrow keys (with Shift in large steps); size it at a corner, with the slider or with + and −."},
    {k::tFitSOFT, Fit, "Fit-picture window: the frame holds fewer than 3840 x 2160 pixels of the picture", u"The frame holds fewer than 3840 × 2160 pixels: the picture will be enlarged and look soft."},
    {k::tFitMAKING, Fit, "Fit-picture window: while the full-size picture is made after OK", u"Making the picture…"},
}};

// Fails when a count changes without this line, a reminder to go over the rows too. It compares
// the array's declared length, 7 + 115, and does not count the rows written above.
static_assert(kKeys.size() == 122, "7 descriptor keys and 115 text keys");

}  // namespace

// The rows come in the table's order, in which the areas are not contiguous: Menu rows stand near
// the top and again among the later keys. A caller that wants one area has to go through all of
// them.
std::span<const LanguageKey> languageKeys() {
    return kKeys;
}

// Goes through the rows from the top, at most 122 comparisons, and needs no order among them. If a
// key stood in two rows, the first would be found and the second never reached.
const LanguageKey* findLanguageKey(std::u16string_view key) {
    // Inside the lambda k is a row and hides the namespace alias of the same name. The match is
    // exact, letter case included.
    const auto it = std::find_if(kKeys.begin(), kKeys.end(), [key](const LanguageKey& k) { return k.key == key; });
    // The iterator of a std::array need not be a plain pointer, so &*it makes one; the end must be
    // ruled out first, as it may not be dereferenced.
    return it == kKeys.end() ? nullptr : &*it;
}

// Returns a string of its own, so the result does not depend on the table's later life. With
// nothing in the table, tMenuUNDO gives "Undo", while tMenuNEW, whose row has no English, gives
// the empty text.
std::u16string textOrFallback(const StringTable& table, std::u16string_view key) {
    const std::u16string& text = table.lookup(key);
    // An empty text counts as a missing one, so a language file cannot blank out a text that has
    // English here.
    if (!text.empty()) return text;
    const LanguageKey* row = findLanguageKey(key);
    // A key without a row and a row without English both end as the empty text, so a caller cannot
    // tell them apart by the result.
    return row != nullptr ? std::u16string(row->fallback) : std::u16string();
}

}  // namespace pivora

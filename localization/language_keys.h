#pragma once
// Every key the program looks up in a language, in one table with where its
// text is shown. The keys are spelt exactly as the language files spell
// them; the one odd spelling is tsbAUTHOR with a small "sb".
#include <span>
#include <string>
#include <string_view>

#include "localization/string_table.h"

namespace pivora {

namespace keys {
// Each constant's text is its own name, so a misspelt key cannot compile.
#define PIVORA_LANGUAGE_KEY(name) inline constexpr std::u16string_view name = u"" #name
// Descriptor keys, group "LANGUAGE FILE"
PIVORA_LANGUAGE_KEY(tLangFileNAME);
PIVORA_LANGUAGE_KEY(tLangFileID);
PIVORA_LANGUAGE_KEY(tLangFileVERSION);
PIVORA_LANGUAGE_KEY(tLangFileDATE);
PIVORA_LANGUAGE_KEY(tLangFileAUTHOR);
PIVORA_LANGUAGE_KEY(tLangFileLANGID);
PIVORA_LANGUAGE_KEY(tLangFileSOFTWARE);
// Main window menu
PIVORA_LANGUAGE_KEY(tMenuFILE);
PIVORA_LANGUAGE_KEY(tMenuNEW);
PIVORA_LANGUAGE_KEY(tMenuBUILD);
PIVORA_LANGUAGE_KEY(tMenuQUIT);
PIVORA_LANGUAGE_KEY(tMenuEDIT);
PIVORA_LANGUAGE_KEY(tMenuPROPERTIES);
PIVORA_LANGUAGE_KEY(tMenuADDIMAGE);
PIVORA_LANGUAGE_KEY(tMenuDELETEIMAGE);
PIVORA_LANGUAGE_KEY(tMenuLANGUAGES);
PIVORA_LANGUAGE_KEY(tMenuHELP);
PIVORA_LANGUAGE_KEY(tMenuOPENHELP);
PIVORA_LANGUAGE_KEY(tMenuABOUT);
PIVORA_LANGUAGE_KEY(tMenuOPENWEB);
// Toolbar tooltips
PIVORA_LANGUAGE_KEY(tTipNEW);
PIVORA_LANGUAGE_KEY(tTipPROPERTIES);
PIVORA_LANGUAGE_KEY(tTipADDIMAGE);
PIVORA_LANGUAGE_KEY(tTipDELETEIMAGE);
PIVORA_LANGUAGE_KEY(tTipBUILD);
// Main window controls and status bar
PIVORA_LANGUAGE_KEY(tMainIMAGES);
PIVORA_LANGUAGE_KEY(tMainCOMMENT);
PIVORA_LANGUAGE_KEY(tMainCOMMENTTIP);
PIVORA_LANGUAGE_KEY(tMainPREVIEW);
PIVORA_LANGUAGE_KEY(tSbNAME);
PIVORA_LANGUAGE_KEY(tsbAUTHOR);
PIVORA_LANGUAGE_KEY(tSbQUALITY);
// Messages and file dialogs
PIVORA_LANGUAGE_KEY(tReqNEWWARNING);
PIVORA_LANGUAGE_KEY(tReqSAVEFILE);
PIVORA_LANGUAGE_KEY(tReqSAVEPATTERN);
PIVORA_LANGUAGE_KEY(tReqFILEEXISTS);
PIVORA_LANGUAGE_KEY(tReqMISSINGIMAGES);
PIVORA_LANGUAGE_KEY(tReqSURETOEXIT);
PIVORA_LANGUAGE_KEY(tReqOPENFILE);
PIVORA_LANGUAGE_KEY(tReqOPENPATTERN);
PIVORA_LANGUAGE_KEY(tReqWARNINGDIMENSION);
PIVORA_LANGUAGE_KEY(tReqDELETEIMAGE);
PIVORA_LANGUAGE_KEY(tReqNONAME);
PIVORA_LANGUAGE_KEY(tReqCANCEL);
PIVORA_LANGUAGE_KEY(tReqCANCELLED);
PIVORA_LANGUAGE_KEY(tReqFINISHED);
PIVORA_LANGUAGE_KEY(tReqSAVEFAILED);
PIVORA_LANGUAGE_KEY(tReqSTOPADDING);
// Keeping the work: projects, rearranging, undo
PIVORA_LANGUAGE_KEY(tMenuUNDO);
PIVORA_LANGUAGE_KEY(tMenuREDO);
PIVORA_LANGUAGE_KEY(tMenuMOVEUP);
PIVORA_LANGUAGE_KEY(tMenuMOVEDOWN);
PIVORA_LANGUAGE_KEY(tSlotMenuADDHERE);
PIVORA_LANGUAGE_KEY(tSbPROJECT);
PIVORA_LANGUAGE_KEY(tSbNOTSAVED);
PIVORA_LANGUAGE_KEY(tSbUNSAVED);
PIVORA_LANGUAGE_KEY(tMenuOPEN);
PIVORA_LANGUAGE_KEY(tMenuSAVEPROJECT);
PIVORA_LANGUAGE_KEY(tMenuSAVEPROJECTAS);
PIVORA_LANGUAGE_KEY(tMenuRECENT);
PIVORA_LANGUAGE_KEY(tMainSLOTOFPACK);
PIVORA_LANGUAGE_KEY(tReqOPENPROJECT);
PIVORA_LANGUAGE_KEY(tReqOPENPROJECTPATTERN);
PIVORA_LANGUAGE_KEY(tReqSAVEPROJECT);
PIVORA_LANGUAGE_KEY(tReqSAVEPROJECTPATTERN);
PIVORA_LANGUAGE_KEY(tReqPROJECTSAVEFAILED);
PIVORA_LANGUAGE_KEY(tReqOPENFAILED);
PIVORA_LANGUAGE_KEY(tReqOPENWARNING);
PIVORA_LANGUAGE_KEY(tReqRECENTGONE);
PIVORA_LANGUAGE_KEY(tReqSLOTSLEFTEMPTY);
PIVORA_LANGUAGE_KEY(tReqOPENINTACT);
// Dialog buttons
PIVORA_LANGUAGE_KEY(tGenOK);
PIVORA_LANGUAGE_KEY(tGenCANCEL);
// New-pack dialog
PIVORA_LANGUAGE_KEY(tNewTITLE);
PIVORA_LANGUAGE_KEY(tNewGENERAL);
PIVORA_LANGUAGE_KEY(tNewTOVINAME);
PIVORA_LANGUAGE_KEY(tNewTOVINAMETIP);
PIVORA_LANGUAGE_KEY(tNewAUTHOR);
PIVORA_LANGUAGE_KEY(tNewAUTHORTIP);
PIVORA_LANGUAGE_KEY(tNewDATE);
PIVORA_LANGUAGE_KEY(tNewQUALITY);
PIVORA_LANGUAGE_KEY(tNewHELP);
PIVORA_LANGUAGE_KEY(tNewHELPTEXT);
// Properties dialog
PIVORA_LANGUAGE_KEY(tPropertiesTITLE);
PIVORA_LANGUAGE_KEY(tPropertiesGENERAL);
PIVORA_LANGUAGE_KEY(tPropertiesTOVINAME);
PIVORA_LANGUAGE_KEY(tPropertiesTOVINAMETIP);
PIVORA_LANGUAGE_KEY(tPropertiesAUTHOR);
PIVORA_LANGUAGE_KEY(tPropertiesAUTHORTIP);
PIVORA_LANGUAGE_KEY(tPropertiesDATE);
PIVORA_LANGUAGE_KEY(tPropertiesQUALITY);
PIVORA_LANGUAGE_KEY(tPropertiesHELP);
PIVORA_LANGUAGE_KEY(tPropertiesHELPTEXT);
// About box
PIVORA_LANGUAGE_KEY(tAboutTITLE);
PIVORA_LANGUAGE_KEY(tAboutCODE);
PIVORA_LANGUAGE_KEY(tAboutTEAM);
// Build progress
PIVORA_LANGUAGE_KEY(tBuildTITLE);
PIVORA_LANGUAGE_KEY(tBuildPROCESS);
PIVORA_LANGUAGE_KEY(tBuildENCODINGLARGE);
PIVORA_LANGUAGE_KEY(tBuildENCODINGSMALL);
PIVORA_LANGUAGE_KEY(tBuildSAVINGHEADER);
PIVORA_LANGUAGE_KEY(tBuildSAVINGSMALL);
PIVORA_LANGUAGE_KEY(tBuildSAVINGLARGE);
// Beyond the first list: fitting a picture of another size
PIVORA_LANGUAGE_KEY(tMenuFITIMAGE);
PIVORA_LANGUAGE_KEY(tReqFITOFFER);
PIVORA_LANGUAGE_KEY(tReqFITOPENFILE);
PIVORA_LANGUAGE_KEY(tReqFITOPENPATTERN);
PIVORA_LANGUAGE_KEY(tReqFITFAILED);
PIVORA_LANGUAGE_KEY(tReqPICUNREADABLE);
PIVORA_LANGUAGE_KEY(tReqPICFORMAT);
PIVORA_LANGUAGE_KEY(tReqPICUNSUPPORTED);
PIVORA_LANGUAGE_KEY(tReqPICDAMAGED);
PIVORA_LANGUAGE_KEY(tReqPICTOOLARGE);
PIVORA_LANGUAGE_KEY(tFitTITLE);
PIVORA_LANGUAGE_KEY(tFitPICTURE);
PIVORA_LANGUAGE_KEY(tFitPREVIEW);
PIVORA_LANGUAGE_KEY(tFitSIZE);
PIVORA_LANGUAGE_KEY(tFitLARGER);
PIVORA_LANGUAGE_KEY(tFitSMALLER);
PIVORA_LANGUAGE_KEY(tFitHINT);
PIVORA_LANGUAGE_KEY(tFitSOFT);
PIVORA_LANGUAGE_KEY(tFitMAKING);
#undef PIVORA_LANGUAGE_KEY
}  // namespace keys

enum class KeyArea : unsigned char {
    LanguageFile,  // descriptor of the language, read by the catalogue
    Menu,
    Toolbar,
    MainWindow,  // slot list, comment field, status bar
    Messages,    // message boxes and file dialogs
    Buttons,
    NewPack,
    Properties,
    About,
    Build,
    SlotMenu,     // the slot list's context menu, beside entries it shares with the Edit menu
    StatusValue,  // shown in a status field after its label
    Fit,  // the Fit-picture window
};

struct LanguageKey {
    std::u16string_view key;
    KeyArea area;
    std::string_view shownAt;      // where the program shows the text
    std::u16string_view fallback;  // shown when the language lacks the key; mostly none
};

inline constexpr std::size_t kDescriptorKeyCount = 7;
inline constexpr std::size_t kTextKeyCount = 115;  // every key but the descriptor keys

// All keys, descriptor keys first, grouped by area.
std::span<const LanguageKey> languageKeys();
// The table's row for the key (exact letter case), or nullptr.
const LanguageKey* findLanguageKey(std::u16string_view key);

// The table's text for the key; when the language has none (or an empty
// one), the key's built-in fallback, which is empty for most keys.
std::u16string textOrFallback(const StringTable& table, std::u16string_view key);

}  // namespace pivora

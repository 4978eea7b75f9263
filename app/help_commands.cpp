/*
 * Opens the PDF guide and the two web addresses through the state's documentOpener, and builds,
 * fills and closes window 1. aboutCommand lays the box out from the constant tables, writes its
 * texts and shows it, which disables the main window. The rows in kAboutRows lead the closing
 * events back to closeAboutBox, which enables the main window again.
 */
#include "app/help_commands.h"

#include "app/dialog_layout.h"
#include "app/ids.h"
#include "app/shown_version.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "platform/folders.h"

namespace pivora {

namespace {

namespace k = keys;
using enum DialogControlKind;

constexpr ControlId kLogo{9}, kHeading{10}, kText{11}, kOk{12};

// The two labels carry no text key, so aboutCommand has to fill them; the button alone gets its
// text from its key. Labels and button share a right edge, 150 + 445 = 495 + 100 = 595, which is 5
// short of the layout's width of 600.
constexpr DialogControl kAboutControls[] = {
    {kLogo, PictureBox, {5, 5, 128, 128}, {}, {}, 0, 0, BuiltinPicture::Logo},
    {kHeading, Label, {150, 10, 445, 45}},
    {kText, Label, {150, 55, 445, 190}},
    {kOk, Button, {495, 250, 100, 25}, k::tGenOK},
};

constexpr DialogLayout kAboutLayout{kAboutBox, k::tAboutTITLE, {600, 280}, kAboutControls, kOk};

void closeAboutBox(DesktopState&, const Event&) { closeOwnedWindow(kAboutBox); }

constexpr DispatchRow kAboutRows[] = {
    onControl(kOk, ControlEventType::Clicked, closeAboutBox),
    onWindowEvent(EventKind::CloseRequest, closeAboutBox),
};

void openWebSite(const DesktopState& state, std::u16string_view address) { state.documentOpener(address); }

}  // namespace

namespace {

// The settings arrive as UTF-8 from the build.
struct BuildSettings {
    std::u16string maker, partner, rights;
};
// Converted once, on the first call, and kept until the program ends, so the views returned by the
// three functions below stay valid for their callers.
const BuildSettings& buildSettings() {
    static const BuildSettings settings{utf8ToUtf16(PIVORA_MAKER_WEB_ADDRESS), utf8ToUtf16(PIVORA_PARTNER_WEB_ADDRESS),
                                        utf8ToUtf16(PIVORA_ABOUT_RIGHTS_LINE)};
    return settings;
}

}  // namespace

std::u16string_view makerWebAddress() { return buildSettings().maker; }
std::u16string_view partnerWebAddress() { return buildSettings().partner; }
std::u16string_view aboutRightsLine() { return buildSettings().rights; }

std::u16string helpDocumentPath(const DesktopState& state) {
    const std::u16string& folder = state.folders.programFolder;
    // The name is added straight to the folder, whose text must therefore end with its separator.
    // A tLangFileID of "de" gives "Pivora Builder de.pdf".
    std::u16string path = folder + u"Pivora Builder " + state.text(k::tLangFileID) + u".pdf";
    if (!pathExists(path) || isFolder(path)) path = folder + u"Pivora Builder en.pdf";
    return path;
}

std::u16string aboutText(const DesktopState& state) {
    std::u16string text = std::u16string(kShownVersion) + u"\n\n";
    text += state.text(k::tAboutCODE) + u"\n";
    text += textOrFallback(state.strings, k::tAboutTEAM) + u"\n\n";
    text += std::u16string(aboutRightsLine()) + u"\n\n";
    text += std::u16string(makerWebAddress()) + u"\n" + std::u16string(partnerWebAddress());
    return text;
}

void openHelpCommand(DesktopState& state, const Event&) { state.documentOpener(helpDocumentPath(state)); }

void aboutCommand(DesktopState& state, const Event&) {
    // A box that could not be built leaves the main window enabled, because openOwnedWindow, which
    // disables it, comes last.
    if (!buildDialog(state, kAboutLayout)) return;
    setControlText(kAboutBox, kHeading, u"Pivora Builder");
    setControlAccessibleName(kAboutBox, kLogo, u"Pivora Builder");  // the logo letters the name
    setControlFont(kAboutBox, kHeading, state.fonts.heading);
    setControlText(kAboutBox, kText, aboutText(state));
    setControlFont(kAboutBox, kText, state.fonts.text);
    setDialogButtons(kAboutBox, kOk, kOk);  // Enter and Escape both close it
    openOwnedWindow(kAboutBox);
}

void makerWebSiteCommand(DesktopState& state, const Event&) { openWebSite(state, makerWebAddress()); }
void partnerWebSiteCommand(DesktopState& state, const Event&) { openWebSite(state, partnerWebAddress()); }

std::span<const DispatchRow> aboutBoxDispatchRows() { return kAboutRows; }

}  // namespace pivora

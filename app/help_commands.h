#pragma once
// The Help menu: the user guide of the current language, the About box
// (window 1) and the two web sites.
#include <span>
#include <string>

#include "app/desktop_state.h"
#include "app/main_loop.h"

namespace pivora {

// The settings of the About box and the web entries, the same for every
// language; chosen when the program is built. The rights line names the year
// and the holder.
std::u16string_view makerWebAddress();
std::u16string_view partnerWebAddress();
std::u16string_view aboutRightsLine();

// The user guide for the current language: program folder + "Pivora Builder "
// + tLangFileID + ".pdf", or "Pivora Builder en.pdf" when that is missing or
// a folder.
std::u16string helpDocumentPath(const DesktopState& state);

// The About box's text, put together from the current language and the
// settings, lines parted by a line feed: the version; the credit lines
// (tAboutCODE and tAboutTEAM); the rights line; the two web addresses. Each
// fact stands once.
std::u16string aboutText(const DesktopState& state);

void openHelpCommand(DesktopState& state, const Event& event);
void aboutCommand(DesktopState& state, const Event& event);
void makerWebSiteCommand(DesktopState& state, const Event& event);
void partnerWebSiteCommand(DesktopState& state, const Event& event);

std::span<const DispatchRow> aboutBoxDispatchRows();

}  // namespace pivora

// Sizes and colours of the default theme. The pictures are drawn to these
// sizes and face.xml is written from the same numbers, so a change here moves
// both together.
#pragma once

#include <wx/colour.h>

namespace theme {

// The main window: its background picture is its size.
constexpr int kFrameWidth = 870;
constexpr int kFrameHeight = 580;
constexpr int kTitleHeight = 30;
constexpr int kToolbarHeight = 76;
constexpr int kHeaderHeight = kTitleHeight + kToolbarHeight;
constexpr int kPageHeight = kFrameHeight - kHeaderHeight;

// Title bar and dialog caption buttons.
constexpr int kCaptionButtonWidth = 40;
constexpr int kCaptionButtonHeight = 28;

// Toolbar: the application picture, the product name and the Home/Help icons.
constexpr int kLogoX = 20;
constexpr int kLogoY = 14;
constexpr int kTitleTextX = 80;
constexpr int kTitleTextY = 25;
constexpr int kTitleFontSize = 15;
constexpr int kToolIconWidth = 56;
constexpr int kToolIconHeight = 36;
constexpr int kToolIconGap = 2;
constexpr int kToolCaptionSize = 9;
constexpr int kToolButtonY = 6;
// The toolbar pushes Home and Help against its right edge, 2 pixels from it.
constexpr int kToolRightMargin = 2;
constexpr int kHomeButtonX = kFrameWidth - kToolRightMargin - 2 * kToolIconWidth;

// The big word button (Next, Back, Scan, Recover): three slices.
constexpr int kBigLeft = 28;
constexpr int kBigMiddle = 4;
constexpr int kBigRight = 28;
constexpr int kBigWidth = kBigLeft + kBigMiddle + kBigRight;
constexpr int kBigHeight = 44;
constexpr int kBigCaptionY = 11;
constexpr int kBigCaptionSize = 14;

// Category cards. The page puts them at 34, w + 56, 2w + 78 and 3w + 100, so
// 4w + 134 = page width centres the row; the caption sits at y 164 inside.
constexpr int kCardWidth = (kFrameWidth - 134) / 4;
constexpr int kCardHeight = 200;
constexpr int kCardCaptionY = 164;
constexpr int kCardTop = 114;
constexpr int kCardCaptionSize = 11;
constexpr int kTipTextY = 64;
constexpr int kTipTextSize = 11;

// Drive card picture (source page) and the small tree pictures.
constexpr int kDiskSize = 48;
constexpr int kSmallSize = 20;

// About dialog.
constexpr int kDialogWidth = 440;
constexpr int kDialogHeight = 300;
constexpr int kDialogHeaderHeight = 30;
constexpr int kDialogFooterTop = 222;

// Found-files page.
constexpr int kProgressY = 12;
constexpr int kGaugeHeight = 16;
constexpr int kListWidth = 380;
constexpr int kPreviewWidth = 236;
constexpr int kBrowserPaneHeight = 336;

// Application picture; scaled down to 48 and 80 by the program.
constexpr int kAppIconSize = 256;

// Palette: one calm green accent, neutral greys, and a muted colour per category.
inline const wxColour kAccent(43, 144, 104);
inline const wxColour kAccentLight(62, 172, 128);
inline const wxColour kAccentDark(30, 110, 80);
inline const wxColour kHeaderTop(22, 86, 64);
inline const wxColour kHeaderBottom(36, 128, 94);
inline const wxColour kPageTop(246, 248, 247);
inline const wxColour kPageBottom(236, 241, 239);
inline const wxColour kCardBorder(216, 224, 221);
inline const wxColour kInk(46, 58, 54);
inline const wxColour kMutedInk(104, 116, 112);
inline const wxColour kLink(30, 118, 87);
inline const wxColour kDanger(226, 72, 72);
inline const wxColour kDangerDark(190, 48, 48);
inline const wxColour kPhotoColour(59, 128, 196);
inline const wxColour kMediaColour(222, 132, 48);
inline const wxColour kDocumentColour(124, 98, 196);

} // namespace theme

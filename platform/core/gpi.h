// Graphics services: presentation spaces, device contexts, bitmaps, palettes,
// device capabilities, real colours, drawing and text, with their usual names.
#pragma once

#include <cstdint>

#include "pm.h"

typedef LHANDLE HMF;
typedef LONG FIXED;

// ---------------------------------------------------------------- results
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_ALTERROR (-1L)
#define HBM_ERROR ((HBITMAP)-1)
#define PAL_ERROR (-1L)
#define HPAL_ERROR ((HPAL)-1)
#define DEV_ERROR 0L
#define DEV_OK 1L
#define CLR_ERROR (-255)

// ---------------------------------------------------------------- device contexts
#define OD_QUEUED 2
#define OD_DIRECT 5
#define OD_INFO 6
#define OD_METAFILE 7
#define OD_MEMORY 8

// DevOpenDC(hab, OD_MEMORY, "*", 0, null, null) opens a memory device context;
// the data block and the compatible DC are accepted and ignored.
HDC DevOpenDC(HAB hab, LONG type, PCSZ token, LONG count, PVOID data, HDC compatible);
HMF DevCloseDC(HDC hdc);  // DEV_OK, or DEV_ERROR for an unknown DC
// The window's device context (one per window, the same handle every call).
HDC WinOpenWindowDC(HWND hwnd);

// DevQueryCaps indexes
#define CAPS_FAMILY 0L
#define CAPS_IO_CAPS 1L
#define CAPS_TECHNOLOGY 2L
#define CAPS_DRIVER_VERSION 3L
#define CAPS_HEIGHT 4L
#define CAPS_WIDTH 5L
#define CAPS_HEIGHT_IN_CHARS 6L
#define CAPS_WIDTH_IN_CHARS 7L
#define CAPS_VERTICAL_RESOLUTION 8L
#define CAPS_HORIZONTAL_RESOLUTION 9L
#define CAPS_CHAR_HEIGHT 10L
#define CAPS_CHAR_WIDTH 11L
#define CAPS_SMALL_CHAR_HEIGHT 12L
#define CAPS_SMALL_CHAR_WIDTH 13L
#define CAPS_COLORS 14L
#define CAPS_COLOR_PLANES 15L
#define CAPS_COLOR_BITCOUNT 16L
#define CAPS_COLOR_TABLE_SUPPORT 17L
#define CAPS_MOUSE_BUTTONS 18L
#define CAPS_FOREGROUND_MIX_SUPPORT 19L
#define CAPS_BACKGROUND_MIX_SUPPORT 20L
#define CAPS_VIO_LOADABLE_FONTS 21L
#define CAPS_WINDOW_BYTE_ALIGNMENT 22L
#define CAPS_BITMAP_FORMATS 23L
#define CAPS_RASTER_CAPS 24L
#define CAPS_MARKER_HEIGHT 25L
#define CAPS_MARKER_WIDTH 26L
#define CAPS_DEVICE_FONTS 27L
#define CAPS_GRAPHICS_SUBSET 28L
#define CAPS_GRAPHICS_VERSION 29L
#define CAPS_GRAPHICS_VECTOR_SUBSET 30L
#define CAPS_DEVICE_WINDOWING 31L
#define CAPS_ADDITIONAL_GRAPHICS 32L
#define CAPS_PHYS_COLORS 33L
#define CAPS_COLOR_INDEX 34L
#define CAPS_GRAPHICS_CHAR_WIDTH 35L
#define CAPS_GRAPHICS_CHAR_HEIGHT 36L
#define CAPS_HORIZONTAL_FONT_RES 37L
#define CAPS_VERTICAL_FONT_RES 38L
#define CAPS_DEVICE_FONT_SIM 39L
#define CAPS_LINEWIDTH_THICK 40L
#define CAPS_DEVICE_POLYSET_POINTS 41L
#define CAPS_COUNT 42L
// CAPS_ADDITIONAL_GRAPHICS bits
#define CAPS_PALETTE_MANAGER 0x00000100L
// CAPS_TECHNOLOGY values
#define CAPS_TECH_RASTER_DISPLAY 2L
// CAPS_RASTER_CAPS bits
#define CAPS_RASTER_BITBLT 0x0001L

// Fills count values from index start; indexes the device does not know read 0.
BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG* values);

// ---------------------------------------------------------------- presentation spaces
#define PU_ARBITRARY 0x0004L
#define PU_PELS 0x0008L
#define PU_LOMETRIC 0x000CL
#define GPIF_DEFAULT 0L
#define GPIT_NORMAL 0L
#define GPIT_MICRO 0x1000L
#define GPIA_NOASSOC 0L
#define GPIA_ASSOC 0x4000L

// Page units are always pels, origin at the bottom-left, y upward; the page
// size is recorded only. A PS on a window DC draws into the window's surface,
// one on a memory DC into the bitmap selected with GpiSetBitmap.
HPS GpiCreatePS(HAB hab, HDC hdc, SIZEL* page_size, ULONG options);
BOOL GpiDestroyPS(HPS hps);
BOOL GpiAssociate(HPS hps, HDC hdc);  // NULLHANDLE disassociates
HDC GpiQueryDevice(HPS hps);

#define GRES_ATTRS 0x0001L
#define GRES_SEGMENTS 0x0002L
#define GRES_ALL 0x0004L
BOOL GpiResetPS(HPS hps, ULONG options);
BOOL GpiErase(HPS hps);  // fills the whole drawing area with CLR_BACKGROUND

// ---------------------------------------------------------------- colours
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

// logical colour tables
#define LCOL_RESET 0x0001L
#define LCOL_REALIZABLE 0x0002L
#define LCOL_PURECOLOR 0x0004L
#define LCOL_OVERRIDE_DEFAULT_COLORS 0x0008L
#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L
#define LCOLF_PALETTE 4L
#define LCOLOPT_REALIZED 0x0001L
#define LCOLOPT_INDEX 0x0002L

// LCOLF_RGB: colours given to the PS are 0x00RRGGBB values from then on.
// LCOLF_CONSECRGB: entries start .. start+count-1 of the index table are set.
// LCOLF_INDRGB: the table holds index, colour pairs. LCOL_RESET first restores
// the default 16-entry table.
BOOL GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG start, LONG count, const LONG* table);
// Nearest index of the PS's colour table (or of its palette) for an RGB value.
LONG GpiQueryColorIndex(HPS hps, ULONG options, LONG rgb);
LONG GpiQueryRGBColor(HPS hps, ULONG options, LONG color);

// The device's real colour table: this program's fixed 256 entries (see
// kRealColors in gpi_colors.cpp). Without LCOLOPT_INDEX, count RGB values from
// index start; with it, index/RGB pairs. Returns how many values were written.
LONG GpiQueryRealColors(HPS hps, ULONG options, LONG start, LONG count, LONG* colors);

// ---------------------------------------------------------------- palettes
// Logical palettes of up to 256 entries 0x00RRGGBB (format LCOLF_CONSECRGB).
HPAL GpiCreatePalette(HAB hab, ULONG options, ULONG format, ULONG count, const ULONG* table);
BOOL GpiDeletePalette(HPAL hpal);           // fails while the palette is selected in a PS
HPAL GpiSelectPalette(HPS hps, HPAL hpal);  // previous palette (0 = default), HPAL_ERROR
HPAL GpiQueryPalette(HPS hps);
// Realizes the PS's palette (or the default palette for a null PS) for the
// window; returns how many colours changed (0 without a palette manager),
// PAL_ERROR on a bad window or PS. *colors (optional) gets the entry count.
LONG WinRealizePalette(HWND hwnd, HPS hps, ULONG* colors);

// ---------------------------------------------------------------- attributes
#define FM_ERROR (-1)
#define FM_DEFAULT 0L
#define FM_OR 1L
#define FM_OVERPAINT 2L
#define FM_XOR 4L
#define FM_LEAVEALONE 5L
#define FM_AND 6L
#define FM_SUBTRACT 7L
#define FM_MASKSRCNOT 8L
#define FM_ZERO 9L
#define FM_NOTMERGESRC 10L
#define FM_NOTXORSRC 11L
#define FM_INVERT 12L
#define FM_MERGESRCNOT 13L
#define FM_NOTCOPYSRC 14L
#define FM_MERGENOTSRC 15L
#define FM_NOTMASKSRC 16L
#define FM_ONE 17L
#define BM_ERROR (-1)
#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_XOR 4L
#define BM_LEAVEALONE 5L

BOOL GpiSetColor(HPS hps, LONG color);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG color);
LONG GpiQueryBackColor(HPS hps);
BOOL GpiSetMix(HPS hps, LONG mix);  // foreground mix of lines, areas and text
LONG GpiQueryMix(HPS hps);
BOOL GpiSetBackMix(HPS hps, LONG mix);  // background of text cells
LONG GpiQueryBackMix(HPS hps);

#define LINEWIDTH_DEFAULT 0L
#define LINEWIDTH_NORMAL 0x00010000L
#define LINEWIDTH_THICK 0x00020000L
// Recorded; the device draws cosmetic lines one pel wide whatever the width
// (CAPS_LINEWIDTH_THICK is 0), so an inverted outline drawn twice always restores.
BOOL GpiSetLineWidth(HPS hps, FIXED width);
FIXED GpiQueryLineWidth(HPS hps);

// ---------------------------------------------------------------- lines, boxes, text
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L

BOOL GpiMove(HPS hps, const POINTL* point);
BOOL GpiQueryCurrentPosition(HPS hps, POINTL* point);
// Line from the current position to point, both ends included; moves there.
LONG GpiLine(HPS hps, const POINTL* point);
// Box between the current position and the corner, both included. Rounding is
// ignored. The current position does not change.
LONG GpiBox(HPS hps, LONG control, const POINTL* corner, LONG h_round, LONG v_round);

// Text in the built-in font: glyph pels in the colour and mix, the cell
// background in the back colour when the back mix is not BM_LEAVEALONE.
// The start point is on the baseline; the current position moves past the text.
LONG GpiCharStringAt(HPS hps, const POINTL* start, LONG count, PCSZ text);
LONG GpiCharString(HPS hps, LONG count, PCSZ text);
#define TXTBOX_TOPLEFT 0L
#define TXTBOX_BOTTOMLEFT 1L
#define TXTBOX_TOPRIGHT 2L
#define TXTBOX_BOTTOMRIGHT 3L
#define TXTBOX_CONCAT 4L
#define TXTBOX_COUNT 5L
// Corners of the text's box relative to its start point (bottom below the
// baseline by the descent).
BOOL GpiQueryTextBox(HPS hps, LONG count, PCSZ text, LONG points, POINTL* box);

// ---------------------------------------------------------------- bitmaps
struct BITMAPINFOHEADER {
  ULONG cbFix;  // 12
  USHORT cx;
  USHORT cy;
  USHORT cPlanes;
  USHORT cBitCount;
};

#define CBM_INIT 0x0004L
#define BFT_BMAP 0x4d42

// Creates a bitmap of hdr's size and depth (1, 4, 8, 24 or 32 bits); with
// CBM_INIT its pels come from bits laid out as info describes (as for
// GpiSetBitmapBits), otherwise they start black. 0 on failure (bad header,
// absurd size, no memory).
HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2* hdr, ULONG options, const BYTE* bits,
                        const BITMAPINFO2* info);
BOOL GpiDeleteBitmap(HBITMAP hbm);  // fails while selected or owned by the clipboard
// Selects a bitmap into a memory PS (0 deselects); returns the previous one
// (0 = none) or HBM_ERROR.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
HBITMAP GpiQueryBitmapHandle(HPS hps, ULONG lcid);

// Rows of the bitmap selected in hps, bottom-up, each padded to 4 bytes, in
// the depth of info->cBitCount (1, 4, 8, 24), with the colour table at
// (BYTE*)info + info->cbFix. Set converts through that table; Query writes it
// (the table the bitmap was last set with at that depth, otherwise the real
// colour table's first 2, 16 or 256 entries) and maps each pel to the nearest
// entry. Return the rows done, or GPI_ALTERROR.
LONG GpiSetBitmapBits(HPS hps, LONG first_row, LONG rows, const BYTE* bits, const BITMAPINFO2* info);
LONG GpiQueryBitmapBits(HPS hps, LONG first_row, LONG rows, BYTE* bits, BITMAPINFO2* info);
// Fills hdr up to hdr->cbFix bytes (16 to 64): size, planes 1 and the depth
// the bitmap was created with.
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, BITMAPINFOHEADER2* hdr);
BOOL GpiQueryBitmapParameters(HBITMAP hbm, BITMAPINFOHEADER* hdr);
// Pairs of (planes, bit count), the device's preferred format first; the
// unused rest is zero.
BOOL GpiQueryDeviceBitmapFormats(HPS hps, LONG count, LONG* formats);

// ---------------------------------------------------------------- blits
#define ROP_SRCCOPY 0x00CCL
#define ROP_SRCPAINT 0x00EEL
#define ROP_SRCAND 0x0088L
#define ROP_SRCINVERT 0x0066L
#define ROP_SRCERASE 0x0044L
#define ROP_NOTSRCCOPY 0x0033L
#define ROP_NOTSRCERASE 0x0011L
#define ROP_MERGECOPY 0x00C0L
#define ROP_MERGEPAINT 0x00BBL
#define ROP_PATCOPY 0x00F0L
#define ROP_PATPAINT 0x00FBL
#define ROP_PATINVERT 0x005AL
#define ROP_DSTINVERT 0x0055L
#define ROP_ZERO 0x0000L
#define ROP_ONE 0x00FFL
#define BBO_OR 0L
#define BBO_AND 1L
#define BBO_IGNORE 2L

// points: target lower-left, target upper-right (exclusive), source
// lower-left, and with count 4 the source upper-right (exclusive; the source
// is then stretched to the target). Count 2 needs no source (pattern and
// destination raster operations; the pattern is solid in the PS's colour).
// Any ternary raster operation 0x00 .. 0xFF. Returns GPI_OK or GPI_ERROR.
LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG options);

#define DBM_NORMAL 0x0000L
#define DBM_INVERT 0x0001L
#define DBM_HALFTONE 0x0002L
#define DBM_STRETCH 0x0004L
#define DBM_IMAGEATTRS 0x0008L
// Draws the part src (null = all; right and top exclusive) of a bitmap at
// dest (a POINTL, or with DBM_STRETCH a RECTL to stretch into). For 1-bit
// bitmaps, 1 pels take fore and 0 pels back (the PS's colours with
// DBM_IMAGEATTRS). The bitmap need not be selected anywhere.
BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL* src, const POINTL* dest, LONG fore, LONG back, ULONG flags);

// ---------------------------------------------------------------- built-in font
// A fixed 5 x 7 font in 6 x 8 cells (one blank column to the right, one row
// of descent below the baseline), printable ASCII; other bytes draw as a box.
constexpr LONG FONT_CELL_WIDTH = 6;
constexpr LONG FONT_CELL_HEIGHT = 8;
constexpr LONG FONT_DESCENT = 1;
// Bit r (0 = top row) of column c (0 .. 4) of the glyph of ch.
uint8_t font_glyph_column(unsigned char ch, int column);

// ---------------------------------------------------------------- for backends and tests
// Copies a bitmap's pels (0x00RRGGBB, row 0 at the bottom); false for a bad handle.
bool gpi_bitmap_pels(HBITMAP hbm, LONG* cx, LONG* cy, uint32_t* pels, size_t pel_capacity);
bool gpi_bitmap_exists(HBITMAP hbm);
// Marks a bitmap as held by the clipboard (GpiDeleteBitmap then refuses it);
// false for an unknown bitmap or, when owned is set, one selected in a PS.
bool gpi_set_clipboard_owned(HBITMAP hbm, bool owned);
// Deletes a bitmap even when selected (deselecting it) or held by the clipboard.
void gpi_force_delete_bitmap(HBITMAP hbm);
// Entry i of the real colour table (0 .. 255) and of the default logical
// colour table (CLR_BACKGROUND 0 .. CLR_PALEGRAY 15), 0x00RRGGBB.
uint32_t gpi_real_color(int index);
uint32_t gpi_default_color(int index);
// On a palette-managed display: another application took the hardware
// palette. Every window whose realized palette is gone gets WM_REALIZEPALETTE
// posted; realizing again then reports its colours as changed.
void gpi_palette_taken();

// Resource ids of the program: the menu, its commands and the dialogs.
#pragma once

#include "platform/core/resource.h"

constexpr ULONG ID_MAIN_MENU = 1;

// Drop-down menus (ids of the menu-bar items, as the help subtable names them).
enum : USHORT {
  IDM_FILE = 1,
  IDM_EDIT = 2,
  IDM_OPTIONS = 6,
  IDM_HELP = 7,
};

// Commands.
enum : USHORT {
  IDM_HELP_CONTENTS = 54,
  IDM_USING_HELP = 55,
  IDM_ROTATE = 80,
  IDM_FLIP_HORIZONTAL = 81,
  IDM_FLIP_VERTICAL = 82,
  IDM_EIGHT_BIT = 83,
  IDM_RESIZE = 85,
  IDM_BATCH = 86,
  IDM_SLIDESHOW = 87,
  IDM_SLIDESHOW_OPTIONS = 89,
  IDM_OPEN = 90,
  IDM_SAVE = 91,
  IDM_SAVE_OPTIONS = 92,
  IDM_JPEG_OPTIONS = 93,
  IDM_EXIT = 95,
  IDM_ABOUT = 96,
  IDM_HSV = 97,
  IDM_COLOR_BALANCE = 98,
  IDM_COPY = 102,
  IDM_PASTE = 103,
  IDM_CONTRAST = 105,
  IDM_CROP = 106,
  IDM_DELETE = 107,
  IDM_MOVE_WINDOW = 109,
  IDM_GRAYSCALE = 113,
  IDM_DISPLAY_OLD_IMAGE = 115,
  IDM_AUTO_REFRESH = 120,
  IDM_PROGRESS_OPTIONS = 125,
  IDM_MAP_COLORS = 130,
};

// Dialogs.
enum : ULONG {
  DLG_ABOUT = 2,
  DLG_PROGRESS = 4,
  DLG_MULTI_FILE = 8,
  DLG_COLOR_BALANCE = 6,
  DLG_HSV = 7,
  DLG_FILE = 9,
  DLG_CONTRAST = 10,
  DLG_RESIZE = 11,
  DLG_PROGRESS_OPTIONS = 12,
  DLG_JPEG_OPTIONS = 400,
  DLG_SLIDESHOW_OPTIONS = 600,
};

// HSV Adjustment and Color Balance sliders (hue or red, saturation or
// green, brightness or blue), and the Contrast Enhancement slider.
enum : USHORT {
  ID_ADJUST_FIRST = 420,
  ID_ADJUST_SECOND = 421,
  ID_ADJUST_THIRD = 422,
  ID_CONTRAST = 424,
};

// Resize dialog controls.
enum : USHORT {
  ID_RESIZE_CURRENT_WIDTH = 510,
  ID_RESIZE_CURRENT_HEIGHT = 511,
  ID_RESIZE_WIDTH = 520,
  ID_RESIZE_HEIGHT = 521,
  ID_RESIZE_640 = 522,
  ID_RESIZE_800 = 523,
  ID_RESIZE_1024 = 524,
  ID_RESIZE_1280 = 525,
  ID_RESIZE_CUSTOM = 526,
  ID_RESIZE_MAXIMUM = 527,
  ID_RESIZE_KEEP_ASPECT = 528,
};

// Progress dialog controls.
enum : USHORT {
  ID_PROGRESS_CAPTION = 41,
  ID_PROGRESS_NAME = 42,
  ID_PROGRESS_SLIDER = 43,
  ID_PROGRESS_CANCEL = 2,
};

// Progress Options dialog controls.
enum : USHORT {
  ID_PROGRESS_DIALOG_BOX = 540,
  ID_PROGRESS_TITLE_BAR = 545,
};

// File dialog controls (dialog 9, also used by the multi-file dialog).
enum : USHORT {
  ID_FILE_PATH = 602,
  ID_FILE_FILES = 604,
  ID_FILE_DIRECTORIES = 606,
  ID_FILE_TYPES = 616,
  ID_FILE_DRIVES = 700,
  ID_FILE_NAME = 701,
};

// The multi-file dialog's own controls (dialog 8, beside the file lists above).
enum : USHORT {
  ID_MULTI_SELECT_ALL = 601,
  ID_MULTI_ADD = 603,
  ID_MULTI_SELECTED = 605,
  ID_MULTI_REMOVE = 607,
};

// Slideshow Options dialog controls.
enum : USHORT {
  ID_SLIDESHOW_AUTOMATIC = 608,
  ID_SLIDESHOW_DELAY = 609,
  ID_SLIDESHOW_CYCLE = 611,
  ID_SLIDESHOW_MANUAL = 612,
  ID_BUFFER_JPEG = 621,
  ID_BUFFER_TARGA = 622,
  ID_BUFFER_TIFF = 623,
  ID_BUFFER_BMP = 624,
  ID_BUFFER_GIF = 625,
  ID_BUFFER_PCX = 626,
  ID_BUFFER_PNG = 627,
  ID_BUFFER_WEBP = 628,
};

// JPEG Options dialog controls.
enum : USHORT {
  ID_JPEG_ONE_PASS = 406,
  ID_JPEG_TWO_PASS = 407,
  ID_JPEG_DITHER = 408,
  ID_JPEG_TEMP_DIR = 412,
  ID_JPEG_QUALITY = 431,
  ID_JPEG_OPTIMIZE = 433,
  ID_JPEG_SMOOTHING = 435,
};

// About dialog controls.
enum : USHORT {
  ID_ABOUT_TEXT = 277,
  ID_ABOUT_OK = 278,
};

// Help tables: the main frame's (window id 1) and its subtable of menu items.
constexpr ULONG ID_HELP_TABLE = 5000;
constexpr ULONG ID_HELP_SUBTABLE = 5001;
constexpr USHORT HELP_EXTENDED_PANEL = 1300;

extern const ResourceTable program_resources;

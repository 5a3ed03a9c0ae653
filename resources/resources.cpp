// The menu bar and the dialog templates, as data.
#include "resources/resources.h"

namespace {

// Constant tables describe the user interface: the menu tree, the control layout of each dialog,
// and the help panel for each menu command. Nothing here runs; the arrays are built from the
// bottom up, so an item list stands before the template that points to it, and that template
// before the table that lists it. Each link is a pointer with an element count beside it, and
// program_resources at the end gathers the four top-level tables. Ids tie the separate tables
// together: an IDM_ id names a command in a menu and again in the help rows, so a new or changed
// command touches both.
constexpr ULONG SEP_ATTR = MIA_DISABLED;
// A plain command: text style, no attributes, no submenu and a submenu count of 0. The tilde in
// the text stands before the mnemonic letter, so "S~lideshow..." answers to L. Letters should stay
// unique within one menu.
#define ITEM(id, text) \
  { id, text, MIS_TEXT, 0, nullptr, 0 }
// Separators all carry the same MID_SEPARATOR id, so an id cannot single one out. The disabled
// attribute keeps the line from being chosen like a command. Each one is a full array element and
// is counted by COUNT.
#define SEPARATOR \
  { MID_SEPARATOR, "", MIS_SEPARATOR, SEP_ATTR, nullptr, 0 }

// Ten elements: seven commands and three separators. Save has taken S, so Save All Options uses A
// and Slideshow uses L. The seven commands each have a row in help_items, under the same ids.
const MenuItemTemplate file_menu[] = {
    ITEM(IDM_OPEN, "~Open..."),
    ITEM(IDM_SAVE, "~Save..."),
    ITEM(IDM_SAVE_OPTIONS, "Save ~All Options"),
    SEPARATOR,
    ITEM(IDM_DELETE, "~Delete..."),
    SEPARATOR,
    ITEM(IDM_BATCH, "~Batch Compression..."),
    ITEM(IDM_SLIDESHOW, "S~lideshow..."),
    SEPARATOR,
    ITEM(IDM_EXIT, "~Exit"),
};

// Three groups: clipboard and crop, colour, then geometry. Mnemonics are shared out over the whole
// menu and not per group: Copy holds C, so Crop takes O and Contrast Enhancement takes E; Rotate
// holds R, so Resize takes S. The items ending in an ellipsis are the ones with a dialog template
// below (HSV, Color Balance, Contrast, Resize); the others have none.
const MenuItemTemplate edit_menu[] = {
    ITEM(IDM_COPY, "~Copy"),
    ITEM(IDM_PASTE, "~Paste"),
    ITEM(IDM_CROP, "Cr~op"),
    SEPARATOR,
    ITEM(IDM_HSV, "HSV ~Adjustment..."),
    ITEM(IDM_COLOR_BALANCE, "Color ~Balance..."),
    ITEM(IDM_CONTRAST, "Contrast ~Enhancement..."),
    ITEM(IDM_GRAYSCALE, "~Grayscale"),
    ITEM(IDM_MAP_COLORS, "~Map to System Colors"),
    SEPARATOR,
    ITEM(IDM_ROTATE, "~Rotate"),
    ITEM(IDM_FLIP_HORIZONTAL, "Flip ~Horizontal"),
    ITEM(IDM_FLIP_VERTICAL, "Flip ~Vertical"),
    ITEM(IDM_RESIZE, "Re~size..."),
};

// ITEM passes 0 for the attributes, so no option is marked as checked by this table; a check mark
// for a current setting has to be set at run time. The last three items match the dialogs
// DLG_JPEG_OPTIONS, DLG_SLIDESHOW_OPTIONS and DLG_PROGRESS_OPTIONS.
const MenuItemTemplate options_menu[] = {
    ITEM(IDM_EIGHT_BIT, "~8-bit Bitmap"),
    SEPARATOR,
    ITEM(IDM_DISPLAY_OLD_IMAGE, "~Display Old Image during Load"),
    ITEM(IDM_MOVE_WINDOW, "Move ~Window after Load"),
    SEPARATOR,
    ITEM(IDM_AUTO_REFRESH, "Auto-~Refresh"),
    SEPARATOR,
    ITEM(IDM_JPEG_OPTIONS, "~JPEG Options..."),
    ITEM(IDM_SLIDESHOW_OPTIONS, "~Slideshow Options..."),
    ITEM(IDM_PROGRESS_OPTIONS, "~Progress Options..."),
};

// Unlike the commands of the other three menus, these ids have no rows in help_items, nor has
// IDM_HELP itself, so they have no panel of their own.
const MenuItemTemplate help_menu[] = {
    ITEM(IDM_HELP_CONTENTS, "Help ~Contents"),
    ITEM(IDM_USING_HELP, "~Using Help"),
    SEPARATOR,
    ITEM(IDM_ABOUT, "~About"),
};

// Works only on a true array whose definition is in view. Given a pointer, such as the submenu
// field of a template, it would compile and divide the pointer's size by the element's size,
// giving a wrong count.
#define COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

// Each entry names its submenu array twice, once as the pointer and once inside COUNT. Both must
// name the same array: a count taken from a longer one would let a reader run past the end, and
// one from a shorter one would drop items. The ids of these four entries are ids like those of the
// commands, and the first three have help rows too.
const MenuItemTemplate menu_bar[] = {
    {IDM_FILE, "~File", MIS_TEXT | MIS_SUBMENU, 0, file_menu, COUNT(file_menu)},
    {IDM_EDIT, "~Edit", MIS_TEXT | MIS_SUBMENU, 0, edit_menu, COUNT(edit_menu)},
    {IDM_OPTIONS, "~Options", MIS_TEXT | MIS_SUBMENU, 0, options_menu, COUNT(options_menu)},
    {IDM_HELP, "~Help", MIS_TEXT | MIS_SUBMENU, 0, help_menu, COUNT(help_menu)},
};

// ID_MAIN_MENU is also the key of the single row in help_entries, so the menu and the main
// window's help have to keep the same id.
const MenuTemplate menus[] = {
    {ID_MAIN_MENU, menu_bar, COUNT(menu_bar)},
};

// Progress dialog: operation word, file name, a read-only 0..100 slider, Cancel.
const ControlTemplate progress_controls[] = {
    {CTL_STATIC, ID_PROGRESS_CAPTION, "", 8, 62, 160, 8, WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, 0},
    {CTL_STATIC, ID_PROGRESS_NAME, "", 8, 52, 160, 8, WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, 0},
    {CTL_SLIDER, ID_PROGRESS_SLIDER, "", 8, 26, 160, 22,
     WS_VISIBLE | WS_TABSTOP | SLS_HORIZONTAL | SLS_READONLY | SLS_RIBBONSTRIP | SLS_PRIMARYSCALE2, 101, 0, 101, 0,
     0},
    {CTL_PUSHBUTTON, ID_PROGRESS_CANCEL, "Cancel", 63, 6, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, 0, 0, 0, 0,
     0},
};

// Coordinates start at the bottom left and y grows upwards, so Dialog Box at 48 sits above Title
// Bar at 36, and the buttons at 8 are at the bottom. WS_GROUP on the first radio button opens a
// group that lasts until the next control with WS_GROUP, here OK; that makes the two choices
// exclude each other. Putting WS_GROUP on Title Bar would split them. The id 0xFFFF is for
// controls that no code needs to address, and so it may repeat.
const ControlTemplate progress_options_controls[] = {
    {CTL_GROUPBOX, 0xFFFF, "Display Progress with", 8, 30, 130, 42, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_PROGRESS_DIALOG_BOX, "~Dialog Box", 16, 48, 100, 10,
     WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_PROGRESS_TITLE_BAR, "~Title Bar", 16, 36, 100, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 8, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 56, 8, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// File dialog: name field, path, directories and drives, files and types.
// A drop-down's rectangle holds its dropped list; its closed box is at the
// top, just above OK and Cancel.
const ControlTemplate file_controls[] = {
    {CTL_STATIC, 0xFFFF, "Filename:", 8, 160, 44, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_FILE_NAME, "", 54, 160, 190, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 1023},
    {CTL_STATIC, 0xFFFF, "Path:", 8, 146, 44, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_FILE_PATH, "", 54, 146, 190, 8, WS_VISIBLE | ES_READONLY, 0, 0, 0, 0, 1023},
    {CTL_STATIC, 0xFFFF, "Directories:", 8, 132, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_FILE_DIRECTORIES, "", 8, 54, 110, 76, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Drives:", 8, 42, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_DROPDOWNLIST, ID_FILE_DRIVES, "", 8, 14, 110, 26, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Files:", 130, 132, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_FILE_FILES, "", 130, 54, 114, 76, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "List Files of Type:", 130, 42, 114, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_DROPDOWNLIST, ID_FILE_TYPES, "", 130, 14, 114, 26, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 8, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 66, 8, 50, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// The multi-file dialog: the file lists of the file dialog (the file list
// takes several selections), the files collected so far and the buttons
// that collect them.
const ControlTemplate multi_file_controls[] = {
    {CTL_STATIC, 0xFFFF, "Path:", 8, 184, 30, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_FILE_PATH, "", 40, 184, 332, 8, WS_VISIBLE | ES_READONLY, 0, 0, 0, 0, 1023},
    {CTL_STATIC, 0xFFFF, "Directories:", 8, 170, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_FILE_DIRECTORIES, "", 8, 92, 104, 76, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Drives:", 8, 80, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_DROPDOWNLIST, ID_FILE_DRIVES, "", 8, 52, 104, 26, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Files:", 120, 170, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_FILE_FILES, "", 120, 92, 110, 76, WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "List Files of Type:", 120, 80, 110, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_DROPDOWNLIST, ID_FILE_TYPES, "", 120, 52, 110, 26, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, ID_MULTI_SELECT_ALL, "~Select All", 120, 32, 52, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, ID_MULTI_ADD, "~Add", 178, 32, 52, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Files Selected:", 238, 170, 130, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_MULTI_SELECTED, "", 238, 52, 134, 116, WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL, 0, 0, 0, 0,
     0},
    {CTL_PUSHBUTTON, ID_MULTI_REMOVE, "~Remove", 238, 32, 52, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 8, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 66, 8, 50, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// Slideshow Options: cycling, how the slides advance, and the formats whose
// decoded pictures a cycling slideshow keeps.
const ControlTemplate slideshow_options_controls[] = {
    {CTL_AUTOCHECKBOX, ID_SLIDESHOW_CYCLE, "~Cycle Slideshow", 8, 130, 120, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP,
     0, 0, 0, 0, 0},
    {CTL_GROUPBOX, 0xFFFF, "Slide Advancement", 8, 82, 200, 42, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_SLIDESHOW_MANUAL, "~Manual", 16, 104, 80, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0,
     0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_SLIDESHOW_AUTOMATIC, "~Automatic with Delay of", 16, 90, 112, 10, WS_VISIBLE, 0, 0, 0,
     0, 0},
    {CTL_ENTRYFIELD, ID_SLIDESHOW_DELAY, "", 132, 91, 24, 8, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 6},
    {CTL_STATIC, 0xFFFF, "seconds", 160, 91, 40, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_GROUPBOX, 0xFFFF, "Buffer Image Formats", 8, 28, 200, 50, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_JPEG, "~JPEG", 16, 58, 56, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_TIFF, "~TIFF", 80, 58, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_GIF, "~GIF", 144, 58, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_TARGA, "Ta~rga", 16, 46, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_PCX, "~PCX", 80, 46, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_BMP, "~BMP", 144, 46, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    // The formats read since, in a row of their own under the first six.
    {CTL_AUTOCHECKBOX, ID_BUFFER_PNG, "P~NG", 16, 34, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_BUFFER_WEBP, "~WebP", 80, 34, 56, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 8, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 56, 8, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// JPEG Options: display quantisation and dithering, the temporary-file
// path, and the save settings. The path field takes a whole path.
constexpr USHORT JPEG_PATH_LIMIT = 255;
// WS_GROUP on the dithering check box closes the group begun by 1-Pass, so only the two pass
// buttons exclude each other. The Quantization box lies inside Display Options: it spans 25 to 147
// across and 55 to 91 up, within 14 to 160 and 35 to 102. The last number of an entry field is its
// text limit; the path field sets it, while Quality and Smoothing Factor leave it at 0.
const ControlTemplate jpeg_options_controls[] = {
    {CTL_GROUPBOX, 0xFFFF, "Display Options", 14, 35, 146, 67, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_GROUPBOX, 0xFFFF, "Quantization", 25, 55, 122, 36, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_JPEG_ONE_PASS, "~1-Pass", 42, 70, 54, 11, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0,
     0, 0},
    {CTL_AUTORADIOBUTTON, ID_JPEG_TWO_PASS, "~2-Pass", 42, 60, 60, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_JPEG_DITHER, "~Floyd-Steinberg Dithering", 26, 40, 120, 10,
     WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Path for Temporary File:", 16, 22, 141, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_JPEG_TEMP_DIR, "", 16, 11, 141, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, JPEG_PATH_LIMIT},
    {CTL_GROUPBOX, 0xFFFF, "Save Options", 175, 51, 136, 51, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Quality", 187, 83, 80, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_JPEG_QUALITY, "", 272, 83, 24, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "Smoothing Factor", 187, 70, 80, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_JPEG_SMOOTHING, "", 272, 70, 24, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_JPEG_OPTIMIZE, "Entropy ~Optimization", 188, 56, 108, 10, WS_VISIBLE | WS_TABSTOP, 0, 0,
     0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 195, 19, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0,
     0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 257, 19, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// The colour dialogs: a label above each slider (arrows at the right, ticks
// and scale texts set up by the dialog), OK and Cancel.
constexpr ULONG ADJUST_SLIDER = WS_VISIBLE | WS_TABSTOP | WS_GROUP | SLS_HORIZONTAL | SLS_BUTTONSRIGHT;
// Expands to two array elements, a label and its slider, so a row adds 2 to COUNT. Here y is the
// slider's lower edge; with a height of 27, the label at y + 28 clears it by one unit. For y = 110
// the slider spans 110 to 137 and the label 138 to 146, just inside a dialog 148 high. Rows need a
// step of at least 36 to avoid overlap; the tables below use 40. The increments argument is the
// number of slider positions, so the highest position is one less.
#define ADJUST_ROW(label, id, increments, y)                                     \
  {CTL_STATIC, 0xFFFF, label, 8, (y) + 28, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0}, { \
    CTL_SLIDER, id, "", 8, y, 244, 27, ADJUST_SLIDER, increments, 0, 0, 0, 0     \
  }
// Also two elements, ending without a comma so that the table supplies it. The buttons reach from
// 6 to 20, which leaves the lowest slider, at y = 30, clear of them. OK opens a new group,
// separating the buttons from the slider before them, and is the default button.
#define ADJUST_BUTTONS                                                                                            \
  {CTL_PUSHBUTTON, DID_OK, "OK", 8, 6, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0}, { \
    CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 56, 6, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0                   \
  }
// Hue runs over positions 0 to 180, the other two over 0 to 100. With three rows and the buttons,
// COUNT gives 3 * 2 + 2 = 8 controls.
const ControlTemplate hsv_controls[] = {
    ADJUST_ROW("Hue", ID_ADJUST_FIRST, 181, 110),
    ADJUST_ROW("Saturation", ID_ADJUST_SECOND, 101, 70),
    ADJUST_ROW("Brightness", ID_ADJUST_THIRD, 101, 30),
    ADJUST_BUTTONS,
};
// Positions run from 0 to 170, with 85 in the middle. The slider ids and rows are the same as in
// hsv_controls, so an id such as ID_ADJUST_FIRST means red here and hue there; code using it must
// know which dialog is open.
const ControlTemplate balance_controls[] = {
    ADJUST_ROW("Red", ID_ADJUST_FIRST, 171, 110),
    ADJUST_ROW("Green", ID_ADJUST_SECOND, 171, 70),
    ADJUST_ROW("Blue", ID_ADJUST_THIRD, 171, 30),
    ADJUST_BUTTONS,
};
// Written out because ADJUST_ROW has a fixed style and this slider adds SLS_SNAPTOINCREMENT, which
// makes the arm settle on a whole increment. The geometry equals ADJUST_ROW with y = 30. Its 129
// increments are positions 0 to 128, with 64 in the middle.
const ControlTemplate contrast_controls[] = {
    {CTL_STATIC, 0xFFFF, "Contrast", 8, 58, 100, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_SLIDER, ID_CONTRAST, "", 8, 30, 244, 27, ADJUST_SLIDER | SLS_SNAPTOINCREMENT, 129, 0, 0, 0, 0},
    ADJUST_BUTTONS,
};

// Resize: the current size, the six sizes to choose from (checked by the
// dialog itself), the custom width and height and Keep Aspect Ratio.
const ControlTemplate resize_controls[] = {
    {CTL_STATIC, 0xFFFF, "Current Resolution:", 8, 150, 84, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_RESIZE_CURRENT_WIDTH, "", 96, 150, 40, 8, WS_VISIBLE | ES_READONLY, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "x", 140, 150, 8, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_RESIZE_CURRENT_HEIGHT, "", 150, 150, 40, 8, WS_VISIBLE | ES_READONLY, 0, 0, 0, 0, 0},
    {CTL_RADIOBUTTON, ID_RESIZE_640, "640 x ~480", 12, 132, 90, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0,
     0},
    {CTL_RADIOBUTTON, ID_RESIZE_800, "800 x ~600", 12, 120, 90, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_RADIOBUTTON, ID_RESIZE_1024, "1024 x ~768", 12, 108, 90, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_RADIOBUTTON, ID_RESIZE_1280, "1280 x ~1024", 12, 96, 90, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_RADIOBUTTON, ID_RESIZE_MAXIMUM, "~Maximum Fit on Desktop", 12, 84, 130, 10, WS_VISIBLE | WS_TABSTOP, 0, 0,
     0, 0, 0},
    {CTL_RADIOBUTTON, ID_RESIZE_CUSTOM, "~Custom Resolution", 12, 72, 130, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0,
     0},
    {CTL_ENTRYFIELD, ID_RESIZE_WIDTH, "", 24, 58, 40, 8, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 0},
    {CTL_STATIC, 0xFFFF, "x", 68, 58, 8, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_RESIZE_HEIGHT, "", 80, 58, 40, 8, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_RESIZE_KEEP_ASPECT, "~Keep Aspect Ratio", 24, 42, 110, 10, WS_VISIBLE | WS_TABSTOP, 0, 0,
     0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 8, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 56, 8, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};

// About: the program's name and version in a large serif face, one button.
const ControlTemplate about_controls[] = {
    {CTL_STATIC, ID_ABOUT_TEXT, "LUMIVU v.1.31", 6, 30, 148, 24, WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, 0,
     "18.Times New Roman Bold"},
    {CTL_PUSHBUTTON, ID_ABOUT_OK, "OK", 55, 8, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFAULT, 0, 0, 0, 0, 0},
};

// After the id and title come position, size, frame flags and the controls with their count. Sizes
// are in dialog units, like the controls, and must contain them: the file dialog's name field ends
// at 54 + 190 = 244 across and 160 + 8 = 168 up, within 252 by 174. A control moved or added near
// an edge may need a larger size here. Only Progress has a minimize button, and only JPEG Options
// has a position other than 0, 0.
const DialogTemplate dialogs[] = {
    {DLG_ABOUT, "LUMIVU", 0, 0, 160, 62, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, about_controls,
     COUNT(about_controls)},
    {DLG_COLOR_BALANCE, "Color Balance", 0, 0, 260, 148, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     balance_controls, COUNT(balance_controls)},
    {DLG_HSV, "HSV Adjustment", 0, 0, 260, 148, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, hsv_controls,
     COUNT(hsv_controls)},
    {DLG_CONTRAST, "Contrast Enhancement", 0, 0, 260, 76, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     contrast_controls, COUNT(contrast_controls)},
    {DLG_RESIZE, "Resize", 0, 0, 200, 166, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, resize_controls,
     COUNT(resize_controls)},
    {DLG_FILE, "", 0, 0, 252, 174, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, file_controls,
     COUNT(file_controls)},
    {DLG_MULTI_FILE, "", 0, 0, 380, 198, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, multi_file_controls,
     COUNT(multi_file_controls)},
    {DLG_SLIDESHOW_OPTIONS, "Slideshow Options", 0, 0, 216, 146, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     slideshow_options_controls, COUNT(slideshow_options_controls)},
    {DLG_PROGRESS, "Progress", 0, 0, 176, 76, FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER,
     progress_controls, COUNT(progress_controls)},
    {DLG_PROGRESS_OPTIONS, "Progress Options", 0, 0, 146, 80, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     progress_options_controls, COUNT(progress_options_controls)},
    {DLG_JPEG_OPTIONS, "JPEG Options", -38, 27, 324, 109, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     jpeg_options_controls, COUNT(jpeg_options_controls)},
};

// Help subtable 5001: the panel of each menu item (the menu-bar items by
// their ids 1, 2 and 6); table 5000 gives it to the main frame (id 1) with
// the extended-help panel for everything else.
const HelpSubItem help_items[] = {
    {IDM_FILE, 1250},
    {IDM_OPEN, 1200},
    {IDM_SAVE, 1201},
    {IDM_SAVE_OPTIONS, 1202},
    {IDM_DELETE, 1223},
    {IDM_BATCH, 1203},
    {IDM_SLIDESHOW, 1204},
    {IDM_EXIT, 1205},
    {IDM_EDIT, 1251},
    {IDM_COPY, 1206},
    {IDM_PASTE, 1207},
    {IDM_CROP, 1224},
    {IDM_HSV, 1208},
    {IDM_COLOR_BALANCE, 1209},
    {IDM_CONTRAST, 1222},
    {IDM_GRAYSCALE, 1230},
    {IDM_MAP_COLORS, 1232},
    {IDM_ROTATE, 1210},
    {IDM_FLIP_HORIZONTAL, 1211},
    {IDM_FLIP_VERTICAL, 1212},
    {IDM_RESIZE, 1213},
    {IDM_OPTIONS, 1252},
    {IDM_EIGHT_BIT, 1214},
    {IDM_DISPLAY_OLD_IMAGE, 1231},
    {IDM_MOVE_WINDOW, 1228},
    {IDM_AUTO_REFRESH, 1218},
    {IDM_JPEG_OPTIONS, 1220},
    {IDM_SLIDESHOW_OPTIONS, 1226},
    {IDM_PROGRESS_OPTIONS, 1229},
};
// Holds 29 rows: the commands of File, Edit and Options and those three menu-bar items. COUNT
// picks up a row added to help_items without a change here.
const HelpSubTableTemplate help_subtables[] = {{ID_HELP_SUBTABLE, help_items, COUNT(help_items)}};
// A lookup goes from window to subtable to item: ID_MAIN_MENU leads to ID_HELP_SUBTABLE, where
// IDM_OPEN gives panel 1200. The dialogs have no entry of their own.
const HelpTableEntry help_entries[] = {{ID_MAIN_MENU, ID_HELP_SUBTABLE, HELP_EXTENDED_PANEL}};
// The subtable is referred to by id and not by pointer, so ID_HELP_SUBTABLE must be the same in
// help_subtables and help_entries.
const HelpTableTemplate help_tables[] = {{ID_HELP_TABLE, help_entries, COUNT(help_entries)}};

}  // namespace

// The initializer is positional, in pairs of array and count: menus, dialogs, help tables, help
// subtables. The arrays are local to this file through the unnamed namespace, so other files reach
// them only through these pointers. A namespace-scope const is itself local unless an extern
// declaration comes before it.
const ResourceTable program_resources = {menus,       COUNT(menus),       dialogs,        COUNT(dialogs),
                                         help_tables, COUNT(help_tables), help_subtables, COUNT(help_subtables)};

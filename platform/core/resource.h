// Resource records: menus and dialog templates are plain data that the
// program registers once; WinCreateStdWindow, WinLoadDlg and WinDlgBox look
// them up by id.
#pragma once

#include "pm.h"

#define MIS_TEXT 0x0001
#define MIS_SUBMENU 0x0010
#define MIS_SEPARATOR 0x0004
#define MID_SEPARATOR 0xFFFF

struct MenuItemTemplate {
  USHORT id;                        // command id; 0xFFFF for separators
  const char* text;                 // "~File"; the tilde marks the mnemonic
  ULONG style;                      // MIS_TEXT, MIS_SUBMENU or MIS_SEPARATOR
  ULONG attributes;                 // initial MIA_ bits (separators carry MIA_DISABLED)
  const MenuItemTemplate* submenu;  // items of a drop-down, or null
  int submenu_count;
};

struct MenuTemplate {
  ULONG id;
  const MenuItemTemplate* items;  // the menu bar's items
  int count;
};

enum ControlKind {
  CTL_STATIC,
  CTL_GROUPBOX,
  CTL_PUSHBUTTON,
  CTL_RADIOBUTTON,      // checked only by the program
  CTL_AUTORADIOBUTTON,  // checks itself and unchecks its group
  CTL_CHECKBOX,
  CTL_AUTOCHECKBOX,
  CTL_ENTRYFIELD,
  CTL_LISTBOX,  // style LS_MULTIPLESEL for several selections
  CTL_DROPDOWNLIST,
  CTL_SLIDER,
  CTL_SCROLLBAR,
};

// control styles the core looks at
#define BS_DEFAULT 0x0400
#define SS_CENTER 0x0100
#define ES_READONLY 0x0040
#define LS_MULTIPLESEL 0x0001
#define SLS_HORIZONTAL 0x0000
#define SLS_VERTICAL 0x0001
#define SLS_SNAPTOINCREMENT 0x0008  // a dragged arm comes to rest on the nearest increment
#define SLS_BUTTONSRIGHT 0x0020     // arrow buttons at the right end of the shaft
#define SLS_READONLY 0x0080
#define SLS_RIBBONSTRIP 0x0100
#define SLS_PRIMARYSCALE2 0x0400

struct ControlTemplate {
  ControlKind kind;
  USHORT id;
  const char* text;
  SHORT x, y, cx, cy;  // dialog units, origin bottom-left of the dialog
  ULONG style;         // WS_ and control styles
  // sliders: increments and spacing of both scales (spacing 0 = fit the shaft)
  USHORT scale1_increments, scale1_spacing, scale2_increments, scale2_spacing;
  USHORT text_limit;  // entry fields: maximum characters (0 = 32)
  // presentation parameter PP_FONTNAMESIZE ("18.Times New Roman Bold"), or none
  const char* font = nullptr;
};

struct DialogTemplate {
  ULONG id;
  const char* title;
  SHORT x, y, cx, cy;  // dialog units
  ULONG frame_flags;   // FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER ...
  const ControlTemplate* controls;
  int count;
};

// Help tables: which help subtable and extended-help panel belong to a
// window (by its id), and in a subtable which panel belongs to a menu item.
struct HelpSubItem {
  USHORT item_id;
  USHORT panel;
};
struct HelpSubTableTemplate {
  ULONG id;
  const HelpSubItem* items;
  int count;
};
struct HelpTableEntry {
  USHORT window_id;
  ULONG subtable_id;
  USHORT extended_panel;
};
struct HelpTableTemplate {
  ULONG id;
  const HelpTableEntry* entries;
  int count;
};

struct ResourceTable {
  const MenuTemplate* menus;
  int menu_count;
  const DialogTemplate* dialogs;
  int dialog_count;
  const HelpTableTemplate* help_tables = nullptr;
  int help_table_count = 0;
  const HelpSubTableTemplate* help_subtables = nullptr;
  int help_subtable_count = 0;
};

// Installs the program's resources; HMODULE 0 in the Win calls means these.
void WinRegisterResources(const ResourceTable* table);
const MenuTemplate* find_menu_template(ULONG id);
const DialogTemplate* find_dialog_template(ULONG id);
const HelpTableTemplate* find_help_table(ULONG id);
const HelpSubTableTemplate* find_help_subtable(ULONG id);

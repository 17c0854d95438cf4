#pragma once
// Command ids of the menus, the toolbar and the tree's popup. Each QAction
// carries its id in data().
enum CmdId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_START_ALL_MODULES = 32776,
    ID_STOP_ALL_MODULES = 32777,
    ID_COPY_MODULE = 32789,
    ID_DELETE_MODULE = 154,
    ID_ADD_FIRST = 2147,
    ID_ADD_RAW_ETHER = 2160,
    ID_ADD_LAST = 2173,
    ID_INDICATOR_RECORDING = 5000,
};

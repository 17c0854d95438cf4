#pragma once
// The telegrams of the S21 link as the S21 form's message grids show them:
// one layout table per telegram kind, each ended by an entry with a null
// name. Names are 14 characters and comments 17, blank-padded, and are
// shown exactly so.
#include "controls/messagegrid/MessageField.h"

// Outgoing: the watchdog to the acquisition system (18 bytes, 12 rows).
const MessageField* S21WatchdogFields();
// Outgoing: the data acknowledge (140 bytes, 70 rows: six head rows and 64
// signal-error words in binary).
const MessageField* S21DataAckFields();
// Incoming: the watchdog response (14 bytes, 10 rows).
const MessageField* S21WatchdogResponseFields();
// Incoming: the data request, the configuration telegram (334 bytes, 327
// rows: seven head rows and 64 signal groups of five bytes; byte 13 is in no
// row).
const MessageField* S21DataRequestFields();

// "Skip with Atmel BBM Largepage" (ID 0xB5): the Skip scheme under its own
// ID, no class of its own. Per socket, image blocks go onto the good blocks
// in order; nothing is written on the device beside the image; only the
// base settings are read (as BBMgr_Skip).
#include "BBMgr_Skip.h"

BB_SCHEME_REGISTRATION("Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage.cpp", 0xB5,
                       BBMgr_Skip::Construct);

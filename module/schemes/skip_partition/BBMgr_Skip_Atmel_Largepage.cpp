// "Skip with Atmel BBM Largepage" (ID 0xB5): no class of its own; choosing it
// builds a BBMgr_Skip (see BBMgr_Skip.h for the layout).
#include "BBMgr_Skip.h"

BB_SCHEME_REGISTRATION("Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage.cpp", 0xB5,
                       BBMgr_Skip::Construct);

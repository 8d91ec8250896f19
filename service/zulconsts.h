// Constants, enumerations and key tables of the service client, one file
// pair per area; this header brings them all in.
#pragma once

#include "service/zulconsts_dosbox.h"
#include "service/zulconsts_relay.h"
#include "service/zulconsts_wrappers.h"

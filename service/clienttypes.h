// The model records and event classes of the service client. The unit is
// kept in one file pair per area; this header brings them all in.
#pragma once

#include "service/clienttypes_chat.h"
#include "service/clienttypes_countries.h"
#include "service/clienttypes_dosbox.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_protocol.h"
#include "service/clienttypes_serverping.h"
#include "service/clienttypes_servers.h"
#include "service/clienttypes_social.h"
#include "service/clienttypes_users.h"
#include "service/clienttypes_workers.h"
#include "service/clienttypes_wrappers.h"

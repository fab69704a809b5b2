#include "updater/helper/args.h"
#include "updater/records.h"
#include "updater/state/updater_state.h"

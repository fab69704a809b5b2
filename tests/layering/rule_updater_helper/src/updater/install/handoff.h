#pragma once
#include "updater/helper/args.h"
#include "updater/state/updater_state.h"

#pragma once
#include "updater/records.h"

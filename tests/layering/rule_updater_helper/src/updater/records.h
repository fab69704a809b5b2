#pragma once
#include "core/app_error.h"
